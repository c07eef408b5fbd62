// KestrunMixer's entry point: hands a new MixerApplication to JUCE's application runner and
// returns 0 in every case. The program takes no command-line options.
#include "app/MixerApplication.h"

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new MixerApplication(); };
    juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    return 0;
}
