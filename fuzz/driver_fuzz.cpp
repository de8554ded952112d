// Turns arbitrary bytes into a scenario on a built-in notebook (preferences, notifications, event
// words, key codes, EC faults, sleep and wake, method faults, waits) and runs it against the
// driver. After each run nothing may have crashed, no two EC transactions may have overlapped,
// and nothing the driver made may be alive after its unload.
#include "core/HotkeyNotifications.h"
#include "sim/firmware/NotebookFirmware.h"
#include "sim/profiles/Profile.h"
#include "sim/scenario/Commands.h"
#include "sim/scenario/Runner.h"
#include "sim/scenario/Script.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The input, a byte at a time; zeros once it is used up.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned next16() { return next() | next() << 8; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The codes the driver tells apart, and any other byte.
const unsigned kNotifications[] = {kNotifyBrightnessDown, kNotifyBrightnessUp, kNotifyPowerSourceAc,
                                   kNotifyPowerSourceBattery, kNotifyHotkey};

// One of the words, by the next byte.
const std::string &pick(Bytes &bytes, const std::vector<std::string> &words) { return words[bytes.next() % words.size()]; }

// What the simulator knows by these names: the press command's keys, the firmware's methods,
// the personality's Preferences.
const std::vector<std::string> kKeys = sim::argumentWords("press", 1, {});
const std::vector<std::string> &kMethods = sim::NotebookFirmware::methodNames();

std::string method(Bytes &bytes) { return pick(bytes, kMethods); }

// One scenario line from the next bytes.
std::string line(Bytes &bytes)
{
    switch (bytes.next() % 15) {
    case 0: {
        unsigned pick = bytes.next();
        unsigned value = pick < 200 ? kNotifications[pick % std::size(kNotifications)] : bytes.next();
        return "notify " + std::to_string(value);
    }
    case 1:
        return "event " + std::to_string(bytes.next16());
    case 2:
        return "key " + std::to_string(static_cast<int16_t>(bytes.next16()));
    case 3:
        return "press " + pick(bytes, kKeys);
    case 4: {
        unsigned polls = bytes.next();
        return polls == 255 ? "ec-busy stuck" : "ec-busy " + std::to_string(polls % 4);
    }
    case 5: {
        std::string name = method(bytes);
        unsigned what = bytes.next() % 4;
        // A mailbox method answering a fixed value keeps the driver's accesses from the EC,
        // whose model would then take the polls of two contexts for an overlap: it only fails.
        bool mailbox = sim::NotebookFirmware::isMailbox(name);
        if (what == 0 || (what == 1 && mailbox))
            return "method " + name + " fail";
        if (what == 1)
            return "method " + name + " returns " + std::to_string(bytes.next16());
        return "method " + name + (what == 2 || mailbox ? " present" : " absent");
    }
    case 6:
        return "fault " + method(bytes) + " after " + std::to_string(bytes.next() % 4);
    case 7:
        return "sleep";
    case 8:
        return "wake";
    case 9:
        return "wait " + std::to_string(bytes.next16() % 3000) + "ms";
    case 10:
        return "ec " + std::to_string(bytes.next()) + " " + std::to_string(bytes.next());
    case 11: {
        const char *const broken[] = {"absent", "no-parameters", "no-brightness", "no-value"};
        unsigned pick = bytes.next();
        return pick < 4 ? std::string("display ") + broken[pick] : "display " + std::to_string(bytes.next16());
    }
    case 12:
        return "dump";
    case 13:
        return bytes.next() % 2 ? "unload" : "load";
    default: {
        // Either kind of value for any key: the driver must take a number where it wants a
        // boolean, and the other way round.
        std::string key = pick(bytes, sim::driverPreferenceKeys());
        unsigned value = bytes.next();
        if (value % 2)
            return "pref " + key + " " + std::to_string(value >> 1);
        return "pref " + key + (value & 2 ? " true" : " false");
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bytes bytes(data, size);
    const std::vector<sim::BuiltinProfile> &profiles = sim::builtinProfiles();
    const char *profile = profiles[bytes.next() % profiles.size()].name;
    std::string script;
    for (int lines = 0; !bytes.empty() && lines < 64; ++lines)
        script += line(bytes) + "\n";
    std::istringstream in(script);
    sim::Script steps(in, "fuzz.scenario");  // a bad line is this file's fault

    std::ostringstream out, errors;
    sim::Transcript transcript(out, sim::TranscriptFormat::Text);
    sim::Runner runner({sim::loadProfile(profile), {}, false, false}, transcript, errors);
    steps.forEachStep([&](const sim::Step &step) {
        try {
            runner.run(step);
        } catch (const sim::SourceError &) {
            // Not now (a load when loaded, a key after an unload): the notebook goes on.
        }
    });
    int status = runner.finish();
    // Only an overlap is the driver's doing: a mailbox method answering a fixed value or failing
    // keeps its accesses from the EC, which then sees the rest out of sequence.
    std::vector<std::string> overlaps;
    for (const std::string &fault : runner.notebook().ec.faults())
        if (fault.find("broke into its transaction") != std::string::npos)
            overlaps.push_back(fault);
    if (status == sim::kExitObjectsAlive || !overlaps.empty()) {
        std::fprintf(stderr, "profile %s, script:\n%s\n%s", profile, script.c_str(), errors.str().c_str());
        for (const std::string &fault : overlaps)
            std::fprintf(stderr, "ec fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
