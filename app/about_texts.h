#pragma once
// The texts and link targets of the About tab and of the bottom panel, kept
// in one place. Tarnwell has no web site, shared mailbox or messenger account
// of its own, so the links lead to what does exist: the program's read-me,
// a new message about Tarnwell to whomever the user chooses, and the toolkit
// (on Windows the compiler) the window is built with. The crew box credits
// the projects the program is built and tested with.

namespace tarnwell::about {

inline constexpr char kCreditLeadIn[] = "Made by the";               // Label2
inline constexpr char kTeamName[] = "Tarnwell developers";          // Grlink1, the banner
inline constexpr char kCreditLine[] = "(c) 2026 Tarnwell authors,";  // Label5, Label3
inline constexpr char kMailCaption[] = "write about it";            // Grlink4, Grlink2
inline constexpr char kMailUrl[] = "mailto:?subject=Tarnwell";      // a new message, subject the program's name
inline constexpr char kCrewCaption[] = "Built with";                // GroupBox6

struct CrewRow {
    const char* name;  // left column
    const char* role;  // right column
};

#ifdef _WIN32
inline constexpr char kToolkitName[] = "C++";                       // Label4
inline constexpr char kToolkitCaption[] = "MinGW-w64";              // Grlink3
inline constexpr char kToolkitUrl[] = "https://www.mingw-w64.org/";
inline constexpr CrewRow kCrew[4] = {
    {"Win32", "window toolkit"},  // Label6, Label10
    {"MinGW-w64", "compiler"},     // Label7, Label11
    {"GoogleTest", "unit tests"},  // Label8, Label13
    {"Wine", "test platform"},     // Label9, Label12
};
#else
inline constexpr char kToolkitName[] = "Qt";                        // Label4
inline constexpr char kToolkitCaption[] = "qt.io";                  // Grlink3
inline constexpr char kToolkitUrl[] = "https://www.qt.io/";
inline constexpr CrewRow kCrew[4] = {
    {"Qt 6", "window toolkit"},   // Label6, Label10
    {"GoogleTest", "unit tests"},  // Label7, Label11
    {"Debian 12", "platform"},     // Label8, Label13
    {"Nimbus Sans", "URW font"},   // Label9, Label12
};
#endif

// The read-me installed beside the program, or the one of the source tree
// when the program runs from its build folder; the web page of the links and
// of the banner.
inline constexpr char kReadmeName[] = "README.md";

}  // namespace tarnwell::about
