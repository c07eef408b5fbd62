// The program entry the class library supplies: the program defines its application object as a
// static and links this.
#include <afxwin.h>

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
