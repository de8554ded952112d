#include "sim/scenario/Commands.h"

#include "sim/scenario/Number.h"
#include "sim/scenario/Runner.h"

#include "Marvane.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

#include <host/Contexts.h>
#include <host/Services.h>

#include <algorithm>
#include <cctype>
#include <istream>
#include <limits>

namespace sim {

namespace {

// The notification that tells the driver to read the EC event registers.
constexpr uint32_t kEventNotification = 0x80;

struct KeyName {
    const char *name;
    bool event;      // an EC event bit, else a notification value of its own
    uint32_t value;
};

// What the notebook does for each key it has.
const KeyName kKeys[] = {
    {"brightness-down", false, 0x11}, {"brightness-up", false, 0x12}, {"power-ac", false, 0x57},
    {"power-battery", false, 0x58},   {"fan", true, 0x0002},          {"conservation", true, 0x0004},
    {"brightness", true, 0x0010},     {"touchpad", true, 0x0020},     {"mirror", true, 0x0800},
    {"radio", true, 0x2000},
};

const char *const kChannels[] = {"log", "key", "os", "acpi", "ec", "sim"};

// One line split into words, keeping where each begins so that a command can take the rest of
// the line as it stands (an expected text, a preference string).
class Line {
public:
    Line(const std::string &text, const SourceLocation &where) : where_(where)
    {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i >= text.size() || text[i] == '#')
                break;
            size_t start = i;
            while (i < text.size() && !isspace(static_cast<unsigned char>(text[i])))
                ++i;
            words_.push_back(text.substr(start, i - start));
            starts_.push_back(start);
            ends_.push_back(i);
        }
        text_ = text;
    }

    bool empty() const { return words_.empty(); }
    size_t size() const { return words_.size(); }
    const std::string &operator[](size_t i) const { return words_[i]; }

    // From word i to the last word, as written.
    std::string rest(size_t i) const { return text_.substr(starts_[i], ends_.back() - starts_[i]); }

    std::string joined() const
    {
        std::string out;
        for (const std::string &word : words_)
            out += (out.empty() ? "" : " ") + word;
        return out;
    }

    [[noreturn]] void fail(const std::string &message) const { throw SourceError(where_, message); }

    void requireCount(size_t count, const char *usage) const
    {
        if (words_.size() != count)
            fail(std::string("usage: ") + usage);
    }

    void requireAtLeast(size_t count, const char *usage) const
    {
        if (words_.size() < count)
            fail(std::string("usage: ") + usage);
    }

    uint64_t number(size_t i, uint64_t max, const char *what) const
    {
        uint64_t value = 0;
        NumberForm form = parseUnsigned(words_[i], value);
        if (form == NumberForm::NotANumber)
            fail(std::string(what) + " \"" + words_[i] + "\" is not a number (decimal, or hexadecimal after 0x)");
        if (form == NumberForm::TooLarge || value > max)
            fail(std::string(what) + " " + words_[i] + " is more than " + std::to_string(max));
        return value;
    }

    // A number with an optional minus sign, from -(max + 1) to max.
    int64_t signedNumber(size_t i, int64_t max, const char *what) const
    {
        bool negative = words_[i].size() > 1 && words_[i][0] == '-';
        std::string magnitude = negative ? words_[i].substr(1) : words_[i];
        uint64_t value = 0;
        NumberForm form = parseUnsigned(magnitude, value);
        if (form == NumberForm::NotANumber)
            fail(std::string(what) + " \"" + words_[i] + "\" is not a number (decimal, or hexadecimal after 0x)");
        uint64_t limit = static_cast<uint64_t>(max) + (negative ? 1 : 0);
        if (form == NumberForm::TooLarge || value > limit)
            fail(std::string(what) + " " + words_[i] + " is out of range (" + std::to_string(-max - 1) + " to " +
                 std::to_string(max) + ")");
        return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    }

private:
    SourceLocation where_;
    std::string text_;
    std::vector<std::string> words_;
    std::vector<size_t> starts_;
    std::vector<size_t> ends_;
};

// "100us", "50ms", "1.5s": a duration in whole microseconds.
uint64_t duration(const Line &line, size_t i)
{
    const std::string &text = line[i];
    size_t unitAt = text.find_first_not_of("0123456789.");
    std::string number = text.substr(0, unitAt);
    std::string unit = unitAt == std::string::npos ? "" : text.substr(unitAt);
    uint64_t scale = unit == "us" ? 1 : unit == "ms" ? 1000 : unit == "s" ? 1000000 : 0;
    size_t point = number.find('.');
    std::string whole = number.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    if (!scale || whole.empty() || fraction.find('.') != std::string::npos || (point != std::string::npos && fraction.empty()))
        line.fail("duration \"" + text + "\" must be a number with a unit: us, ms or s (100us, 50ms, 1.5s)");
    // Digits beyond a microsecond must be zeros.
    uint64_t micros = 0;
    for (char digit : whole + fraction) {
        if (micros > std::numeric_limits<uint64_t>::max() / 10)
            line.fail("duration \"" + text + "\" is too long");
        micros = micros * 10 + static_cast<uint64_t>(digit - '0');
    }
    for (size_t digits = fraction.size(); digits > 0; --digits) {
        if (scale > 1)
            scale /= 10;
        else if (micros % 10 != 0)
            line.fail("duration \"" + text + "\" is finer than a microsecond");
        else
            micros /= 10;
    }
    if (micros > std::numeric_limits<uint64_t>::max() / scale)
        line.fail("duration \"" + text + "\" is too long");
    return micros * scale;
}

Marvane *driverOrNote(Runner &runner, const char *what)
{
    Marvane *driver = runner.notebook().driver();
    if (!driver)
        runner.note(std::string("no driver is running to ") + what);
    return driver;
}

bool isMailbox(const std::string &method) { return method == "VPCR" || method == "VPCW"; }

std::string firmwareMethod(const Line &line, size_t i)
{
    const std::string &name = line[i];
    const auto &optional = NotebookFirmware::optionalMethods();
    if (!isMailbox(name) && std::find(optional.begin(), optional.end(), name) == optional.end()) {
        std::string list = "VPCR, VPCW";
        for (const std::string &method : optional)
            list += ", " + method;
        line.fail("no firmware method \"" + name + "\" (the notebook has " + list + ")");
    }
    return name;
}

Step press(const Line &line, Step step)
{
    line.requireAtLeast(2, "press NAME ...");
    std::vector<uint32_t> notifications;  // in order; the event word where its first key stands
    uint16_t events = 0;
    for (size_t i = 1; i < line.size(); ++i) {
        auto key = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyName &k) { return line[i] == k.name; });
        if (key == std::end(kKeys)) {
            std::string list;
            for (const KeyName &k : kKeys)
                list += (list.empty() ? "" : ", ") + std::string(k.name);
            line.fail("no key \"" + line[i] + "\" (the keys are " + list + ")");
        }
        if (!key->event) {
            notifications.push_back(key->value);
            continue;
        }
        if (!events)
            notifications.push_back(kEventNotification);
        events |= static_cast<uint16_t>(key->value);
    }
    step.action = [notifications, events](Runner &runner) {
        for (uint32_t value : notifications) {
            if (value == kEventNotification)
                runner.notebook().ec.raiseEvents(events);
            runner.notebook().notify(value);
        }
    };
    return step;
}

Step build(const Line &line, Step step)
{
    const std::string &name = line[0];
    step.settles = true;
    step.needsDriver = true;

    if (name == "load" || name == "unload") {
        line.requireCount(1, name == "load" ? "load" : "unload");
        step.needsDriver = false;
        if (name == "load") {
            step.check = [](Runner &runner) { runner.requireLoaded(false); };
            step.action = [](Runner &runner) { runner.load(); };
        } else {
            step.check = [](Runner &runner) { runner.requireLoaded(true); };
            step.action = [](Runner &runner) { runner.unload(); };
        }
        return step;
    }
    if (name == "notify") {
        line.requireCount(2, "notify VALUE");
        uint32_t value = static_cast<uint32_t>(line.number(1, 0xffffffff, "notification value"));
        step.action = [value](Runner &runner) { runner.notebook().notify(value); };
        return step;
    }
    if (name == "press")
        return press(line, step);
    if (name == "event") {
        line.requireCount(2, "event MASK");
        uint16_t mask = static_cast<uint16_t>(line.number(1, 0xffff, "event word"));
        step.action = [mask](Runner &runner) {
            runner.notebook().ec.raiseEvents(mask);
            runner.notebook().notify(kEventNotification);
        };
        return step;
    }
    if (name == "sleep" || name == "wake") {
        line.requireCount(1, name == "sleep" ? "sleep" : "wake");
        unsigned long state = name == "wake" ? 1 : 0;
        step.action = [state](Runner &runner) {
            if (Marvane *driver = driverOrNote(runner, "change the power state of"))
                host::requestPowerState(driver, state);
        };
        return step;
    }
    if (name == "key") {
        line.requireCount(2, "key CODE");
        SInt32 value = static_cast<SInt32>(line.signedNumber(1, 0x7fffffff, "key code"));
        step.action = [value](Runner &runner) {
            Marvane *driver = driverOrNote(runner, "hand the key code to");
            if (driver && !driver->keyboardDevice)
                runner.note("the driver has no keyboard nub");
            else if (driver)
                driver->keyboardDevice->keyPressed(value);
        };
        return step;
    }
    if (name == "dump") {
        line.requireCount(1, "dump");
        step.action = [](Runner &runner) {
            if (Marvane *driver = driverOrNote(runner, "print the dump"))
                driver->checkStatusForAll();
        };
        return step;
    }

    // The rest change the notebook or the clock and hand the driver nothing.
    step.needsDriver = false;
    step.settles = false;
    if (name == "pref") {
        line.requireAtLeast(3, "pref KEY VALUE");
        std::string key = line[1];
        std::string value = line.rest(2);
        step.check = [](Runner &runner) { runner.requireNotLoadedForPreferences(); };
        step.action = [key, value](Runner &runner) { runner.setPreference(key, value); };
        return step;
    }
    if (name == "ec" || name == "pin") {
        line.requireCount(3, name == "ec" ? "ec REG VALUE" : "pin REG VALUE");
        uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
        uint8_t value = static_cast<uint8_t>(line.number(2, 255, "EC value"));
        if (name == "ec")
            step.action = [reg, value](Runner &runner) { runner.notebook().ec.setReg(reg, value); };
        else
            step.action = [reg, value](Runner &runner) { runner.notebook().ec.pin(reg, value); };
        return step;
    }
    if (name == "unpin") {
        line.requireCount(2, "unpin REG");
        uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
        step.action = [reg](Runner &runner) { runner.notebook().ec.unpin(reg); };
        return step;
    }
    if (name == "ec-busy") {
        line.requireCount(2, "ec-busy N|stuck");
        if (line[1] == "stuck") {
            step.action = [](Runner &runner) { runner.notebook().ec.setStuck(true); };
            return step;
        }
        unsigned polls = static_cast<unsigned>(line.number(1, 0xffffffff, "poll count"));
        step.action = [polls](Runner &runner) {
            runner.notebook().ec.setStuck(false);
            runner.notebook().ec.setBusyPolls(polls);
        };
        return step;
    }
    if (name == "method") {
        line.requireAtLeast(3, "method NAME present|absent|fail|returns VALUE");
        std::string method = firmwareMethod(line, 1);
        const std::string &what = line[2];
        if (what == "returns") {
            line.requireCount(4, "method NAME returns VALUE");
            uint64_t value = line.number(3, std::numeric_limits<uint64_t>::max(), "result");
            step.action = [method, value](Runner &runner) { runner.notebook().faults.returnValue(method, value); };
            return step;
        }
        line.requireCount(3, "method NAME present|absent|fail|returns VALUE");
        if (what == "fail") {
            step.action = [method](Runner &runner) { runner.notebook().faults.failAlways(method); };
        } else if (what == "present" || what == "absent") {
            if (isMailbox(method) && what == "absent")
                line.fail(method + " is always present: the EC is reached only through it");
            bool present = what == "present";
            step.action = [method, present](Runner &runner) {
                runner.notebook().faults.restore(method);
                if (!isMailbox(method))
                    runner.notebook().firmware.setPresent(method, present);
            };
        } else {
            line.fail("usage: method NAME present|absent|fail|returns VALUE");
        }
        return step;
    }
    if (name == "fault") {
        line.requireCount(4, "fault NAME after N");
        std::string method = firmwareMethod(line, 1);
        if (line[2] != "after")
            line.fail("usage: fault NAME after N");
        unsigned good = static_cast<unsigned>(line.number(3, 0xffffffff, "evaluation count"));
        step.action = [method, good](Runner &runner) { runner.notebook().faults.failOnceAfter(method, good); };
        return step;
    }
    if (name == "display") {
        line.requireCount(2, "display VALUE|absent|no-parameters|no-brightness|no-value");
        const std::string &what = line[1];
        std::optional<unsigned> value;
        ParametersFault fault = ParametersFault::None;
        if (what == "no-parameters")
            fault = ParametersFault::Missing;
        else if (what == "no-brightness")
            fault = ParametersFault::BrightnessMissing;
        else if (what == "no-value")
            fault = ParametersFault::ValueMissing;
        else if (what != "absent")
            value = static_cast<unsigned>(line.number(1, 0xffffffff, "panel value"));
        step.action = [value, fault](Runner &runner) { runner.setPanel(value, fault); };
        return step;
    }
    if (name == "wait") {
        line.requireCount(2, "wait DURATION");
        uint64_t micros = duration(line, 1);
        step.action = [micros](Runner &) { host::advance(micros); };
        return step;
    }
    if (name == "expect") {
        line.requireAtLeast(3, "expect CHANNEL TEXT");
        std::string channel = line[1];
        if (std::find(std::begin(kChannels), std::end(kChannels), channel) == std::end(kChannels))
            line.fail("no channel \"" + channel + "\" (the channels are log, key, os, acpi, ec, sim)");
        std::string text = line.rest(2);
        step.echo = false;
        step.action = [channel, text](Runner &runner) { runner.expect(channel, text); };
        return step;
    }
    line.fail("unknown command \"" + name + "\"");
}

} // namespace

std::optional<Step> parseStep(const std::string &text, const SourceLocation &where)
{
    Line line(text, where);
    if (line.empty())
        return std::nullopt;
    Step step;
    step.where = where;
    step.text = line.joined();
    return build(line, std::move(step));
}

std::vector<Step> parseScript(std::istream &in, const std::string &file)
{
    std::vector<Step> steps;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number)
        if (std::optional<Step> step = parseStep(text, {file, number}))
            steps.push_back(std::move(*step));
    return steps;
}

} // namespace sim
