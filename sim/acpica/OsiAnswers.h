#pragma once
// How the notebook's tables see the OS through _OSI. macOS answers "Darwin" and no Windows
// string; ACPICA's defaults answer every Windows string and not "Darwin", as a boot loader's
// _OSI patch makes the firmware see Windows on a Mac.
namespace sim {

enum class OsiAnswers { MacOs, Windows };

// The OS whose answers they are, for users: "macOS", "Windows".
inline const char *osiAnswersName(OsiAnswers answers) {
    return answers == OsiAnswers::Windows ? "Windows" : "macOS";
}

// What they answer, for users.
inline const char *osiAnswersSaid(OsiAnswers answers) {
    return answers == OsiAnswers::Windows ? "the Windows strings, not \"Darwin\", as with a boot loader's _OSI patch"
                                          : "\"Darwin\", no Windows string";
}

} // namespace sim
