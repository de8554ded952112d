// The transcript as a timeline (--format svg), looked at as a person would: the file is XML that
// rsvg-convert renders to a picture with something in it, every event carries its transcript line
// for hovering, and a long idle stretch does not stretch the picture.
#include "GoldenScenarios.h"
#include "SimulatorRun.h"

#include "sim/scenario/Transcript.h"
#include "sim/timeline/TimeAxis.h"
#include "sim/timeline/Timeline.h"

#include <host/Contexts.h>

#include <expat.h>
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// What parseSvg() gathers. After a parse error, root and titles hold whatever came before it, so
// they describe the whole document only when error is empty.
struct ParsedSvg {
    std::string error;                // empty when the document is well-formed
    std::string root;
    std::vector<std::string> titles;  // of the events, in document order
};

// Expat calls back as it reads, and its C interface takes plain function pointers. The lambdas
// therefore capture nothing and reach the state through the user data pointer.
ParsedSvg parseSvg(const std::string &document)
{
    struct State {
        ParsedSvg parsed;
        // The number of elements open at the moment; the root itself is at depth 1.
        int depth = 0;
        // The depth of the title being collected, or -1 outside of one.
        int titleDepth = -1;
        std::string title;
    } state;
    // Naming the encoding here overrides what the document declares, so bytes that are not UTF-8
    // are reported as errors.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void *data, const XML_Char *name, const XML_Char **) {
            State &s = *static_cast<State *>(data);
            // The increment comes after the comparison: 0 means the root is just opening, while
            // the check below already sees the new depth. A title directly under the root is at
            // depth 2 and is passed over as the picture's own; one inside a group is at 3 or more
            // and counts as an event's.
            if (s.depth++ == 0)
                s.parsed.root = name;
            else if (std::string(name) == "title" && s.depth > 2) {
                s.titleDepth = s.depth;
                s.title.clear();
            }
        },
        [](void *data, const XML_Char *) {
            State &s = *static_cast<State *>(data);
            // Compares the depth before leaving the element. A title opened at depth 3 closes at
            // 3, whereas an element nested in it would close at 4 and leave the collecting
            // untouched.
            if (s.depth-- == s.titleDepth) {
                s.parsed.titles.push_back(s.title);
                s.titleDepth = -1;
            }
        });
    // Expat may hand over one run of text in several pieces, for instance around an entity or a
    // line break, so the pieces are appended. They are not null-terminated, hence the length.
    XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *text, int length) {
        State &s = *static_cast<State *>(data);
        if (s.titleDepth >= 0)
            s.title.append(text, static_cast<size_t>(length));
    });
    // The final 1 says that no more input follows, which turns a document cut off in the middle
    // into an error.
    if (XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_ERROR)
        state.parsed.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                             std::to_string(XML_GetCurrentLineNumber(parser));
    // The error code and line number above are read from the parser, so it can be freed only after
    // them.
    XML_ParserFree(parser);
    return state.parsed;
}

// When error is set, the size and the share stay at zero.
struct Rendering {
    std::string error;
    unsigned width = 0, height = 0;
    double inked = 0;  // the share of pixels that differ from the top left corner's
};

// Renders with rsvg-convert, as a browser would show it, and reads the PNG back.
Rendering render(const std::string &document, const std::string &name)
{
    // The process id keeps test processes running side by side off each other's files. The name
    // becomes part of a path and of a single-quoted shell argument, so it must contain neither
    // slashes nor single quotes.
    std::string base = ::testing::TempDir() + "timeline-" + name + "-" + std::to_string(getpid());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before rsvg-convert opens it.
    std::ofstream(base + ".svg") << document;
    std::string command = "rsvg-convert -o '" + base + ".png' '" + base + ".svg' 2>&1";
    Rendering result;
    // This return and the next come before the clean-up, so after a failure the files stay in the
    // temporary directory.
    if (int status = std::system(command.c_str()); status != 0) {
        result.error = "rsvg-convert failed (status " + std::to_string(status) + "); is librsvg2-bin installed?";
        return result;
    }
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (base + ".png").c_str())) {
        result.error = std::string("unreadable PNG: ") + image.message;
        return result;
    }
    // The format has to be chosen between the two read calls. RGBA takes four bytes a pixel, so
    // one png_uint_32 holds exactly one pixel, and a 600 by 100 picture of 240000 bytes needs
    // 60000 elements.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_uint_32> pixels(PNG_IMAGE_SIZE(image) / 4);
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    result.width = image.width;
    result.height = image.height;
    // Whole pixels are compared for equality only, so the byte order within them does not matter.
    // A picture of a single colour gives 0.
    size_t differing = std::count_if(pixels.begin(), pixels.end(), [&](png_uint_32 p) { return p != pixels[0]; });
    result.inked = static_cast<double>(differing) / static_cast<double>(pixels.size());
    std::remove((base + ".svg").c_str());
    std::remove((base + ".png").c_str());
    return result;
}

// Without a script argument the simulator plays its demo. The checks build on each other: the run
// succeeds, its output parses, and only then is it rendered.
TEST(SimulatorSvg, DemoIsXmlThatRendersToAPictureWithSomethingInIt)
{
    SimulatorRun run = simulate({"--format", "svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    ParsedSvg svg = parseSvg(run.out);
    ASSERT_EQ(svg.error, "") << run.out;
    EXPECT_EQ(svg.root, "svg");
    Rendering picture = render(run.out, "demo");
    ASSERT_EQ(picture.error, "");
    EXPECT_GT(picture.width, 600u);
    EXPECT_LT(picture.width, 2000u) << "a one-second pause among microsecond events stays on one screen";
    EXPECT_GT(picture.inked, 0.05) << "the picture is (nearly) blank";
}

// Whatever the subcommand, the picture holds exactly the transcript's events, each with its line.
TEST(SimulatorSvg, EveryEventShowsItsTranscriptLineOnHover)
{
    // One command line with its input, run once as text and once as SVG.
    struct Row {
        const char *name;
        std::vector<std::string> args;
        std::string input;
    };
    const Row rows[] = {
        {"demo traced", {"--trace", "acpi,ec"}, ""},
        {"shell", {"shell"}, "press touchpad\nbogus\npress brightness-down\n"},
        {"dump", {"dump", "--profile", "series2"}, ""},
        {"script error", {"-"}, "press radio\npref DisableWiFiAtBoot true\n"},
    };
    for (const Row &row : rows) {
        // The text run is the reference, so no expected lines need to be written down here.
        SimulatorRun text = simulate(row.args, row.input);
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--format", "svg"});
        SimulatorRun svgRun = simulate(args, row.input);
        // The format may change standard output alone: the status and the error output must match,
        // also for the row whose script is wrong.
        EXPECT_EQ(svgRun.status, text.status) << row.name;
        EXPECT_EQ(svgRun.err, text.err) << row.name;
        ParsedSvg svg = parseSvg(svgRun.out);
        ASSERT_EQ(svg.error, "") << row.name;
        std::vector<std::string> transcript = lines(text.out);
        // Guards against a hollow success, as two empty sets would compare equal.
        ASSERT_GT(transcript.size(), 2u) << row.name;
        // As sets, the two must agree on which lines exist, in both directions: none lost and none
        // invented. Order and repetition are not compared.
        EXPECT_EQ(std::set<std::string>(svg.titles.begin(), svg.titles.end()),
                  std::set<std::string>(transcript.begin(), transcript.end()))
            << row.name;
    }
}

// The picture's width as its root element gives it.
double svgWidth(const std::string &document)
{
    // The leading space keeps attributes such as stroke-width from matching. The pattern is 8
    // characters long, so the number starts at at + 8, and stod stops at the closing quote or a
    // unit.
    size_t at = document.find(" width=\"");
    return at == std::string::npos ? 0 : std::stod(document.substr(at + 8));
}

std::string repeated(const std::string &lines, int times)
{
    std::string script;
    for (int i = 0; i < times; ++i)
        script += lines;
    return script;
}

// One hundred key presses a second apart are too many to draw singly. The test looks for the
// summary's title in the middle and for individually drawn events at both ends.
TEST(SimulatorSvg, ALongRunStaysDrawableItsMiddleSummarised)
{
    SimulatorRun run = simulate({"-", "--format", "svg"}, repeated("press radio\nwait 1s\n", 100));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(svgWidth(run.out), 32767);
    Rendering picture = render(run.out, "long");
    ASSERT_EQ(picture.error, "");
    ParsedSvg svg = parseSvg(run.out);
    auto summary = std::find_if(svg.titles.begin(), svg.titles.end(),
                                [](const std::string &title) { return title.find("not drawn one by one") != title.npos; });
    ASSERT_NE(summary, svg.titles.end());
    // The two escaped bytes are the multiplication sign in UTF-8. The summary lists a count, this
    // sign and the line without its time, one entry per text line.
    EXPECT_NE(summary->find(" \xc3\x97 sim press radio\n"), std::string::npos) << *summary;
    EXPECT_NE(std::find(svg.titles.begin(), svg.titles.end(), "0.000000 sim load"), svg.titles.end());
    // Only the end of the line is matched, because its time depends on how long the run took.
    EXPECT_NE(std::find_if(svg.titles.begin(), svg.titles.end(),
                           [](const std::string &title) { return title.ends_with(" sim unloaded, 0 objects alive"); }),
              svg.titles.end())
        << "the end is drawn too";
}

TEST(Timeline, AMillionEventsMakeAPictureOfAFewMegabytes)
{
    sim::Timeline timeline;
    // Odd events share one text, while each even one has its own ("event 0", "event 2"), giving
    // 500000 of each kind. They lie 300 µs apart, so the run spans about 300 seconds.
    for (uint64_t i = 0; i < 1000000; ++i) {
        std::string text = i % 2 ? "Marvane: WiFi device Off (0x0)" : "event " + std::to_string(i);
        // The time stamp is in the last argument but not in the text. Equal texts can thus be
        // counted together although their full lines differ.
        timeline.add({i * 300, std::nullopt, "log", text, sim::Transcript::time(i * 300) + " log " + text});
    }
    std::ostringstream out;
    timeline.write(out);
    // 4u << 20 is 4194304 bytes, little more than four for each event, which can be met only by
    // leaving most of them out.
    EXPECT_LT(out.str().size(), 4u << 20);
    EXPECT_LT(svgWidth(out.str()), 32767);
    ParsedSvg svg = parseSvg(out.str());
    ASSERT_EQ(svg.error, "");
    auto summary = std::find_if(svg.titles.begin(), svg.titles.end(),
                                [](const std::string &title) { return title.find("not drawn one by one") != title.npos; });
    ASSERT_NE(summary, svg.titles.end());
    EXPECT_NE(summary->find(" \xc3\x97 log Marvane: WiFi device Off (0x0)\n"), std::string::npos);
    EXPECT_NE(summary->find(" \xc3\x97 other lines"), std::string::npos) << "different lines are counted, not kept";
}

// An output that takes nothing stops the run at its first command, in every format.
TEST(SimulatorOutput, AClosedOutputIsFoundBeforeTheScriptRuns)
{
    for (const char *format : {"text", "svg"}) {
        std::istringstream in(repeated("press radio\nwait 1000s\n", 1000));
        // A stream without a buffer starts in the bad state, so each write to it fails.
        std::ostream closed(nullptr);
        std::ostringstream err;
        EXPECT_EQ(sim::runCommandLine({"-", "--format", format}, in, closed, err), 2) << format;
        // The whole script would wait 1000 times 1000 s, or 10^15 µs. The limit of 10^11 µs is
        // reached after 100 of these waits, so a run that carries on is noticed.
        EXPECT_LT(host::nowMicros(), 100000000000u) << format << ": the script ran on";
        EXPECT_NE(err.str().find("the standard output could not be written"), std::string::npos) << err.str();
    }
}

// The parameter is a scenario's name. It selects the arguments and also names the files that
// render() writes.
class GoldenSvg : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenSvg, Renders)
{
    std::vector<std::string> args = goldenArguments(GetParam());
    args.insert(args.end(), {"--format", "svg"});
    SimulatorRun run = simulate(args);
    EXPECT_EQ(run.status, 0) << run.err;
    ParsedSvg svg = parseSvg(run.out);
    ASSERT_EQ(svg.error, "");
    Rendering picture = render(run.out, GetParam());
    ASSERT_EQ(picture.error, "");
    EXPECT_GT(picture.inked, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenSvg, ::testing::ValuesIn(goldenNames()), goldenTestName);

TEST(SimulatorSvg, ReadmePictureIsWhatTheDemoDraws)
{
    const std::string path = std::string(MARVANE_SOURCE_DIR) + "/docs/demo.svg";
    std::string drawn = simulate({"--format", "svg"}).out;
    // When regenerating, the new drawing replaces the file and nothing is compared.
    if (regeneratingGolden()) {
        std::ofstream(path) << drawn;
        return;
    }
    std::ifstream in(path);
    std::stringstream committed;
    committed << in.rdbuf();
    // A missing file reads as empty text and so shows up as a difference too. An empty result from
    // firstDifference() means the two agree.
    if (std::string difference = firstDifference(committed.str(), drawn); !difference.empty())
        ADD_FAILURE() << path << ":" << difference << "\nIf the change is meant, " << kRegenerate
                      << " draws it anew.";
}

// Text that is no XML as it stands comes out escaped, or replaced where XML has no place for it.
TEST(Timeline, CarriesAnyTextAsValidXml)
{
    struct Row {
        const char *name;
        std::string text;
        std::string shown;
    };
    // The expected text is what a parser gives back, so markup returns unchanged once its escapes
    // are undone. Each byte that is not valid UTF-8 becomes one U+FFFD (ef bf bd): two for the
    // overlong slash, three for the surrogate. The control byte is valid UTF-8 but not allowed in
    // XML 1.0.
    const Row rows[] = {
        {"markup", "<b>&amp; \"quoted\" 'too'</b>", "<b>&amp; \"quoted\" 'too'</b>"},
        {"control byte", "a\x01z", "a\xef\xbf\xbdz"},
        {"broken UTF-8", "caf\xc3 \xff", "caf\xef\xbf\xbd \xef\xbf\xbd"},
        {"overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"valid UTF-8", "100 \xc2\xb5s \xe2\x86\x92 \xf0\x9f\x94\x86", "100 \xc2\xb5s \xe2\x86\x92 \xf0\x9f\x94\x86"},
    };
    for (const Row &row : rows) {
        // The last channel is a made-up name, which must be drawn like the others.
        for (const char *channel : {"log", "sim", "acpi", "something new"}) {
            sim::Timeline timeline;
            timeline.add({1500, std::nullopt, channel, row.text, row.text});
            std::ostringstream out;
            timeline.write(out);
            ParsedSvg svg = parseSvg(out.str());
            ASSERT_EQ(svg.error, "") << row.name << " on " << channel << "\n" << out.str();
            // Comparing the whole vector also shows that one event yields exactly one title.
            EXPECT_EQ(svg.titles, std::vector<std::string>{row.shown}) << row.name << " on " << channel;
        }
    }
}

TEST(TimelineAxis, IdleStretchesBecomeBreaksThatGrowSlowly)
{
    // Polls 100 µs apart, a pause, and polls again.
    auto around = [](uint64_t pause) { return sim::TimeAxis({0, 100, 200, 200 + pause, 300 + pause}); };
    sim::TimeAxis second = around(1000000), milli = around(900), minute = around(60000000);
    // Sets the scale the later checks rely on: 100 µs take 12 pixels, before and after the break.
    EXPECT_DOUBLE_EQ(second.x(100) - second.x(0), 12);
    EXPECT_DOUBLE_EQ(second.x(1000300) - second.x(1000200), 12) << "the same scale after a break";
    EXPECT_TRUE(milli.breaks().empty()) << "a pause under a millisecond is drawn to scale";
    ASSERT_EQ(second.breaks().size(), 1u);
    // The break spans exactly the idle time, from the last event before the pause at 200 to the
    // next one at 1000200.
    EXPECT_EQ(second.breaks()[0].from, 200u);
    EXPECT_EQ(second.breaks()[0].to, 1000200u);
    double secondBreak = second.x(1000200) - second.x(200), minuteBreak = minute.x(60000200) - minute.x(200);
    EXPECT_GT(secondBreak, milli.x(1100) - milli.x(200)) << "a longer pause is never drawn shorter";
    EXPECT_GT(minuteBreak, secondBreak);
    EXPECT_LT(minuteBreak, 300) << "a minute's pause takes no more than a few hundred pixels";
    // A label before a break keeps it off: the break begins where the label ends.
    sim::TimeAxis labelled({0, 100, 1000100}, {{0, 40}, {100, 300}});
    ASSERT_EQ(labelled.breaks().size(), 1u);
    // The event at 100 µs sits at x = 12 and its label is 300 wide, so the break starts at 312.
    EXPECT_DOUBLE_EQ(labelled.breaks()[0].x0, 12 + 300);
    // The pause from 100 to 1000100 also lasts one second. The label shifts the break without
    // changing its width.
    EXPECT_DOUBLE_EQ(labelled.breaks()[0].x1 - labelled.breaks()[0].x0, second.x(1000200) - second.x(200));
    EXPECT_DOUBLE_EQ(around(1000000).breaks()[0].x0, second.x(200)) << "with no label, where time stops";
    // The unit follows the size of the duration, and no trailing zeros are written: 50600 µs give
    // 50.6 ms, not 50.600.
    EXPECT_EQ(sim::durationText(1000000), "1 s");
    EXPECT_EQ(sim::durationText(50600), "50.6 ms");
    EXPECT_EQ(sim::durationText(600), "600 \xc2\xb5s");
}

} // namespace
