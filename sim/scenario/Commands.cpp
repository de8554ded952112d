#include "sim/scenario/Commands.h"

#include "sim/scenario/Keys.h"
#include "sim/scenario/Runner.h"
#include "sim/scenario/ScriptLine.h"
#include "sim/timeline/Channels.h"
#include "sim/text/Joined.h"

#include "Marvane.h"
#include "core/HotkeyNotifications.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

#include <host/Contexts.h>
#include <host/Services.h>

#include <algorithm>
#include <cstdio>
#include <istream>
#include <limits>
#include <stdexcept>

namespace sim {

namespace {

using Line = ScriptLine;

// Where the virtual clock ends: the kernel's absolute time counts its nanoseconds in 64 bits
// (some 584 years).
constexpr uint64_t kClockEndMicros = std::numeric_limits<uint64_t>::max() / 1000;

// "log, key, os, acpi, ec, sim"
std::string channelList() { return joined(kTranscriptChannels, ", "); }

// Callers test the result for null and then do nothing more. `what` finishes the sentence "no
// driver is running to ", so it has to be a verb phrase such as "print the dump".
Marvane *driverOrNote(Runner &runner, const char *what)
{
    Marvane *driver = runner.notebook().driver();
    if (!driver)
        runner.note(std::string("no driver is running to ") + what);
    return driver;
}

using Words = std::vector<std::string>;

// Validation, error text, help and completion all take the names from NotebookFirmware, so they
// accept and show the same list.
const Words &methodNames() { return NotebookFirmware::methodNames(); }
bool isMailbox(const std::string &method) { return NotebookFirmware::isMailbox(method); }

std::string methodList() { return joined(methodNames(), ", "); }

Words keyNames()
{
    Words names;
    for (const Key &key : notebookKeys())
        names.push_back(key.name);
    return names;
}

// Reads word i without testing that it exists, so the caller checks the word count first. The name
// is returned as a copy, which an action can capture and keep after the line is gone.
std::string firmwareMethod(const Line &line, size_t i)
{
    const std::string &name = line[i];
    const Words &names = methodNames();
    if (std::find(names.begin(), names.end(), name) == names.end())
        line.fail("no firmware method \"" + name + "\" (the notebook has " + methodList() + ")");
    return name;
}

// ---- The driver's lifecycle and its preferences

void load(const Line &line, Step &step)
{
    line.requireCount(1);
    // Whether the driver is loaded depends on the steps that ran before, so this cannot be decided
    // while parsing and waits for a Runner.
    step.check = [](Runner &runner) { runner.requireLoaded(false); };
    step.action = [](Runner &runner) { runner.load(); };
}

void unload(const Line &line, Step &step)
{
    line.requireCount(1);
    step.check = [](Runner &runner) { runner.requireLoaded(true); };
    step.action = [](Runner &runner) { runner.unload(); };
}

void pref(const Line &line, Step &step)
{
    line.requireAtLeast(3);
    std::string key = line[1];
    // The key is tested before the value is parsed, so a line with both wrong is reported for its
    // key.
    if (!isDriverPreference(key))
        line.fail(noPreferenceKey(key));
    PreferenceValue value;
    try {
        // The value starts at the third word and may span several, since rest(2) takes all that
        // follows the key.
        value = parsePreferenceValue(line.rest(2));
    } catch (const std::out_of_range &error) {
        // The exception knows nothing of the script, so its text is passed to line.fail, which
        // reports it as a mistake of this line.
        line.fail(error.what());
    }
    // Preferences have to be in place before the driver starts; this is tested when the step runs,
    // as the step order decides it.
    step.check = [](Runner &runner) { runner.requireNotLoadedForPreferences(); };
    step.action = [key, value](Runner &runner) { runner.setPreference(key, value); };
}

// ---- What reaches the driver

void notify(const Line &line, Step &step)
{
    line.requireCount(2);
    // The limit handed to number is the largest value of the target type, so the cast cannot cut
    // anything off. The other commands pair their limits and casts in the same way.
    uint32_t value = static_cast<uint32_t>(line.number(1, 0xffffffff, "notification value"));
    step.action = [value](Runner &runner) { runner.notebook().notify(value); };
}

// Each notification key is a notification of its own; the event keys share one, sent where the
// first of them stands. On a notebook's own tables each key runs that notebook's query for it.
void press(const Line &line, Step &step)
{
    line.requireAtLeast(2);
    std::vector<const Key *> keys;
    for (size_t i = 1; i < line.size(); ++i) {
        const Key *key = findKey(line[i]);
        if (!key)
            line.fail("no key \"" + line[i] + "\" (the keys are " + joined(keyNames(), ", ") + ")");
        keys.push_back(key);
    }
    step.action = [keys](Runner &runner) { runner.pressKeys(keys); };
}

// Goes past kKeys, so bits that no named key has can be raised as well. Unlike press it does not
// ask for ownTables: it raises the word and notifies directly on each notebook.
void event(const Line &line, Step &step)
{
    line.requireCount(2);
    uint16_t mask = static_cast<uint16_t>(line.number(1, 0xffff, "event word"));
    step.action = [mask](Runner &runner) {
        runner.notebook().ec.raiseEvents(mask);
        runner.notebook().notify(kNotifyHotkey);
    };
}

// Skips the EC and the notification and calls the keyboard nub itself. A driver can be running
// without a nub, so the two pointers are tested one after the other, each with its own note.
void key(const Line &line, Step &step)
{
    line.requireCount(2);
    SInt32 code = static_cast<SInt32>(line.signedNumber(1, 0x7fffffff, "key code"));
    step.action = [code](Runner &runner) {
        Marvane *driver = driverOrNote(runner, "hand the key code to");
        if (driver && !driver->keyboardDevice)
            runner.note("the driver has no keyboard nub");
        else if (driver)
            driver->keyboardDevice->keyPressed(code);
    };
}

// Shared by sleep and wake, which pass power states 0 and 1. The request goes through the host's
// power management, not straight to a method of the driver.
void power(const Line &line, Step &step, unsigned long state)
{
    line.requireCount(1);
    step.action = [state](Runner &runner) {
        if (Marvane *driver = driverOrNote(runner, "change the power state of"))
            host::requestPowerState(driver, state);
    };
}

void sleep(const Line &line, Step &step) { power(line, step, 0); }
void wake(const Line &line, Step &step) { power(line, step, 1); }

void dump(const Line &line, Step &step)
{
    line.requireCount(1);
    step.action = [](Runner &runner) {
        if (Marvane *driver = driverOrNote(runner, "print the dump"))
            driver->checkStatusForAll();
    };
}

// ---- The notebook itself

void show(const Line &line, Step &step)
{
    line.requireCount(1);
    step.action = [](Runner &runner) { runner.show(); };
}

// Acts on the simulated EC alone. Its row in kCommands says false for handsTheDriverSomething, so
// the step neither loads the driver first nor waits for the notebook to settle, and no
// notification is sent.
void ecRegister(const Line &line, Step &step)
{
    line.requireCount(3);
    uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
    uint8_t value = static_cast<uint8_t>(line.number(2, 255, "EC value"));
    step.action = [reg, value](Runner &runner) { runner.notebook().ec.setReg(reg, value); };
}

void pin(const Line &line, Step &step)
{
    line.requireCount(3);
    uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
    uint8_t value = static_cast<uint8_t>(line.number(2, 255, "EC value"));
    step.action = [reg, value](Runner &runner) { runner.notebook().ec.pin(reg, value); };
}

void unpin(const Line &line, Step &step)
{
    line.requireCount(2);
    uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
    step.action = [reg](Runner &runner) { runner.notebook().ec.unpin(reg); };
}

void ecBusy(const Line &line, Step &step)
{
    line.requireCount(2);
    // Tested before the word is read as a number, since "stuck" is none and would be refused
    // there.
    if (line[1] == "stuck") {
        step.action = [](Runner &runner) { runner.notebook().ec.setStuck(true); };
        return;
    }
    unsigned polls = static_cast<unsigned>(line.number(1, 0xffffffff, "poll count"));
    step.action = [polls](Runner &runner) {
        // A poll count also ends an earlier "ec-busy stuck"; otherwise the count would be set on
        // an EC that still finishes nothing.
        runner.notebook().ec.setStuck(false);
        runner.notebook().ec.setBusyPolls(polls);
    };
}

void method(const Line &line, Step &step)
{
    // Three words are enough to read the name and the state; the exact count depends on the state,
    // four words for returns and three for the others.
    line.requireAtLeast(3);
    std::string name = firmwareMethod(line, 1);
    const std::string &what = line[2];
    if (what == "returns") {
        line.requireCount(4, "method NAME returns VALUE");
        uint64_t value = line.number(3, std::numeric_limits<uint64_t>::max(), "result");
        step.action = [name, value](Runner &runner) { runner.notebook().faults.returnValue(name, value); };
        return;
    }
    line.requireCount(3);
    if (what == "fail") {
        step.action = [name](Runner &runner) { runner.notebook().faults.failAlways(name); };
        return;
    }
    if (what != "present" && what != "absent")
        line.failUsage();
    // Refused while parsing, so a script that asks for it does not start. The driver's whole
    // access to the EC would be gone with the mailbox.
    if (isMailbox(name) && what == "absent")
        line.fail(name + " is always present: the EC is reached only through it");
    bool present = what == "present";
    step.action = [name, present](Runner &runner) {
        // Both present and absent call restore before the presence is set, so that a result or
        // failure forced on the method earlier does not linger. For a mailbox that is the whole
        // effect, as its presence is left alone.
        runner.notebook().faults.restore(name);
        if (!isMailbox(name))
            runner.notebook().firmware.setPresent(name, present);
    };
}

void fault(const Line &line, Step &step)
{
    line.requireCount(4);
    std::string name = firmwareMethod(line, 1);
    if (line[2] != "after")
        line.failUsage();
    unsigned good = static_cast<unsigned>(line.number(3, 0xffffffff, "evaluation count"));
    // `good` counts the evaluations that still succeed: with "fault NAME after 2" the first two
    // work, the third fails and the fourth works again.
    step.action = [name, good](Runner &runner) { runner.notebook().faults.failOnceAfter(name, good); };
}

void display(const Line &line, Step &step)
{
    line.requireCount(2);
    const std::string &what = line[1];
    // At most one of the two is set. A number gives a value and no fault, a no-... word gives a
    // fault and no value, and "absent" leaves both at their defaults, so an empty value together
    // with None is what stands for a missing display.
    std::optional<unsigned> value;
    ParametersFault broken = ParametersFault::None;
    if (what == "no-parameters")
        broken = ParametersFault::Missing;
    else if (what == "no-brightness")
        broken = ParametersFault::BrightnessMissing;
    else if (what == "no-value")
        broken = ParametersFault::ValueMissing;
    else if (what != "absent")
        value = static_cast<unsigned>(line.number(1, 0xffffffff, "panel value"));
    step.action = [value, broken](Runner &runner) { runner.setPanel(value, broken); };
}

// ---- Time and checks

void wait(const Line &line, Step &step)
{
    line.requireCount(2);
    uint64_t micros = line.duration(1);
    // Catches a duration that would not fit even from time zero, so that it counts as a mistake in
    // the script's text. The check below handles the time already used.
    if (micros > kClockEndMicros)
        line.fail("duration \"" + line[1] + "\" is longer than the virtual clock runs (584 years)");
    // How far the clock has run is known only at this point, so the time left is compared before
    // any of it passes. With the clock at 10 s, which is 10,000,000 microseconds, a wait may be at
    // most kClockEndMicros less that number. The subtraction relies on the clock not being past
    // its end, which this check upholds for waits.
    step.check = [micros](Runner &) {
        if (micros > kClockEndMicros - host::nowMicros())
            throw CommandError("this wait would take the virtual clock past its end (584 years)");
    };
    step.action = [micros](Runner &) { host::advance(micros); };
}

void expect(const Line &line, Step &step)
{
    line.requireAtLeast(3);
    std::string channel = line[1];
    if (std::find(kTranscriptChannels.begin(), kTranscriptChannels.end(), channel) == kTranscriptChannels.end())
        line.fail("no channel \"" + channel + "\" (the channels are " + channelList() + ")");
    std::string text = line.rest(2);
    // An expect is not echoed, and looksBack marks it as a reader of earlier output, so several in
    // a row can examine what the same command printed.
    step.echo = false;
    step.looksBack = true;
    step.action = [channel, text](Runner &runner) { runner.expect(channel, text); };
}

// ---- What help shows and the shell completes

Words prefWords(size_t i, const Words &preferenceKeys)
{
    // true and false are only suggestions for the value; pref takes numbers and free text too,
    // which cannot be listed.
    return i == 1 ? preferenceKeys : i == 2 ? Words{"true", "false"} : Words{};
}

Words keyWords(size_t, const Words &) { return keyNames(); }

std::string keyTable()
{
    std::string text = "The event keys' bits go into EC registers 16 and 26 and the notebook notifies 0x80;\n"
                       "the event keys of one command share one notification, each other key is its own.\n"
                       "The brightness and power keys go where the profile's firmware sends them: to the VPC\n"
                       "device as below, or to the display output (0x86 up, 0x87 down) and the AC adapter (0x80).\n";
    for (const Key &k : notebookKeys()) {
        char value[32];
        if (k.event)
            std::snprintf(value, sizeof value, "event bit 0x%04x", k.event);
        else
            std::snprintf(value, sizeof value, "notify 0x%x", k.code);
        char line[160];
        std::snprintf(line, sizeof line, "  %-16s %-17s %s\n", k.name, value, k.does);
        text += line;
    }
    return text + "The keyboard drops a key that follows the last one it took within 100 ms (the brightness\n"
                  "and sound steps aside), and the driver's start counts as one: a press of mirror straight\n"
                  "after load posts nothing; wait 100ms first.\n";
}

Words methodWords(size_t i, const Words &)
{
    if (i == 1)
        return methodNames();
    if (i == 2)
        return {"present", "absent", "fail", "returns"};
    // Word 3 is the number after returns, which is free, so there is nothing to offer.
    return {};
}

Words faultWords(size_t i, const Words &)
{
    if (i == 1)
        return methodNames();
    if (i == 2)
        return {"after"};
    return {};
}

Words displayWords(size_t i, const Words &)
{
    return i == 1 ? Words{"absent", "no-parameters", "no-brightness", "no-value"} : Words{};
}

Words ecBusyWords(size_t i, const Words &) { return i == 1 ? Words{"stuck"} : Words{}; }

Words channelWords(size_t i, const Words &)
{
    return i == 1 ? Words(kTranscriptChannels.begin(), kTranscriptChannels.end()) : Words{};
}

std::string methodHelp() { return "NAME is one of " + methodList() + ".\n"; }

// A row defines a command completely: how its line is parsed, what help says of it and what
// completion offers. A new command needs a build function and a row, and nothing in parseStep.
struct Command {
    const char *name;
    // Checks the words and stores the action, plus a check where the state of the run matters. It
    // must not keep a reference to the line, which lives only as long as parseStep.
    void (*build)(const Line &, Step &);
    // parseStep copies this into both needsDriver and settles.
    bool handsTheDriverSomething;  // needs the driver, and settles
    const char *syntax;
    const char *summary;           // one line of help
    const char *details;           // help COMMAND's further lines, or ""
    std::string (*table)();        // lines help COMMAND adds from the tables above, or null
    // The words that may stand as word i of the command's line, for completion; null for none.
    Words (*words)(size_t i, const Words &preferenceKeys);
};

const Command kCommands[] = {
    {"load", load, false, "load", "start the driver",
     "The first command that needs the driver loads it; after an unload, only load brings it back.\n", nullptr,
     nullptr},
    {"unload", unload, false, "unload", "stop the driver and count the objects it left alive", "", nullptr, nullptr},
    {"pref", pref, false, "pref KEY VALUE", "set a key of the driver's Preferences, before load",
     "VALUE is the rest of the line: true and false are booleans, a decimal or 0x number is a number,\n"
     "anything else a string. The key must be one the personality has.\n",
     nullptr, prefWords},
    {"notify", notify, true, "notify VALUE", "an ACPI notification of the VPC device with that 32-bit value", "", nullptr, nullptr},
    {"press", press, true, "press NAME ...", "what the notebook does for each key named", "", keyTable, keyWords},
    {"event", event, true, "event MASK", "raise any 16-bit event word in EC registers 16 and 26, then notify 0x80", "",
     nullptr, nullptr},
    {"key", key, true, "key CODE", "hand a key code to the keyboard nub directly", "", nullptr, nullptr},
    {"sleep", sleep, true, "sleep", "power management moves the driver to power state 0", "", nullptr, nullptr},
    {"wake", wake, true, "wake", "power management moves the driver to power state 1", "", nullptr, nullptr},
    {"dump", dump, true, "dump", "the driver's diagnostic dump of the EC (it reads the EC to print it)", "", nullptr,
     nullptr},
    {"ec", ecRegister, false, "ec REG VALUE", "set an EC register", "", nullptr, nullptr},
    {"pin", pin, false, "pin REG VALUE", "set an EC register and keep it against every change",
     "A pinned register keeps its value against every write and every change the notebook makes.\n", nullptr,
     nullptr},
    {"unpin", unpin, false, "unpin REG", "let a pinned EC register change again", "", nullptr, nullptr},
    {"ec-busy", ecBusy, false, "ec-busy N|stuck", "polls of the command slot before the EC finishes a transaction",
     "stuck never finishes one.\n", nullptr, ecBusyWords},
    {"method", method, false, "method NAME present|absent|fail|returns VALUE",
     "a firmware method there, missing, failing every evaluation, or answering VALUE",
     "VPCR and VPCW cannot be absent.\n", methodHelp, methodWords},
    {"fault", fault, false, "fault NAME after N", "NAME's next N evaluations succeed, the one after fails",
     "Then it works again.\n", methodHelp, faultWords},
    {"display", display, false, "display VALUE|absent|no-parameters|no-brightness|no-value",
     "the panel's brightness value, or a missing or broken display",
     "VALUE sets the panel's value (and the display whole again); absent: no display entry under the GPU;\n"
     "no-parameters, no-brightness, no-value: a display whose \"IODisplayParameters\", its \"brightness\",\n"
     "or the \"value\" in it is missing.\n",
     nullptr, displayWords},
    {"wait", wait, false, "wait DURATION", "let virtual time pass: timers fire and contexts run",
     "DURATION is a number with a unit: 100us, 50ms, 1.5s.\n", nullptr, nullptr},
    {"expect", expect, false, "expect CHANNEL TEXT",
     "fail unless a line of that channel and text was printed since the command before it",
     "CHANNEL is one of log, key, os, acpi, ec, sim. Several expects after one command each look at all\n"
     "that command printed (and what came since). A failed expect makes the exit status 1 and shows the\n"
     "closest line of that channel; the script goes on.\n",
     nullptr, channelWords},
    {"show", show, false, "show", "the notebook's state, as sim lines, without asking the driver",
     "The radios, touchpad and fan in their EC registers, battery conservation, the hotkey mode, the panel,\n"
     "the power source (where the AC adapter tells it), the driver's pending timer and the virtual time:\n"
     "no ACPI call, no EC transaction.\n",
     nullptr, nullptr},
};

// The match is exact, with upper and lower case told apart and no abbreviations. Null means
// unknown: parseStep reports it as an error, argumentWords as an empty list.
const Command *findCommand(const std::string &name)
{
    auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const Command &c) { return name == c.name; });
    return command == std::end(kCommands) ? nullptr : command;
}

} // namespace

std::optional<Step> parseStep(const std::string &text, const SourceLocation &where)
{
    Line line(text, where);
    // Has to come before line[0] is read, as a blank or comment line has no first word.
    if (line.empty())
        return std::nullopt;
    const Command *command = findCommand(line[0]);
    if (!command)
        line.fail("unknown command \"" + line[0] + "\"");
    // Set before build is called, since failUsage and the plain count checks in there pass no
    // syntax of their own.
    line.setUsage(command->syntax);
    Step step;
    step.where = where;
    step.text = line.joined();
    // Taken from the table before build runs. The build functions add the action, some a check,
    // and expect also changes echo and looksBack.
    step.needsDriver = command->handsTheDriverSomething;
    step.settles = command->handsTheDriverSomething;
    command->build(line, step);
    return step;
}

// The fixed details come first and the generated table after them, so method shows its remark on
// VPCR and VPCW and then the list of names. The tables are generated afresh at each call.
std::vector<CommandHelp> commandHelp()
{
    std::vector<CommandHelp> help;
    for (const Command &command : kCommands)
        help.push_back({command.name, command.syntax, command.summary,
                        command.details + (command.table ? command.table() : std::string())});
    return help;
}

std::vector<std::string> argumentWords(const std::string &name, size_t i, const std::vector<std::string> &preferenceKeys)
{
    const Command *command = findCommand(name);
    // A command not known, as while its name is half typed, and a command without a words function
    // both give an empty list, so completion has no error to handle.
    return command && command->words ? command->words(i, preferenceKeys) : Words{};
}

} // namespace sim
