// KestrunMixer's entry point: hands a new MixerApplication to JUCE's application runner and
// returns its status: 0, or 1 when a second start could neither hand over nor start. The
// program takes no command-line options.
#include "app/MixerApplication.h"

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new MixerApplication(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
