// `patch` on tables that would trip a patch made by their printed ids or proven by their load
// alone: ids with blanks or that differ only in padding, a table twice, a new name already
// held, a query shadowed in an SSDT, steps that only the AML holds or that go either way, and
// tables patched already.
#include "SimulatorRun.h"
#include "firmware_classes.h"

#include "sim/acpica/FirmwareTables.h"
#include "sim/patch/AcpiPatch.h"
#include "sim/patch/InstalledPatch.h"
#include "sim/patch/PatchError.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A notebook made of these classes' tables, in this order (the first its DSDT).
class Notebook {
public:
    explicit Notebook(const std::vector<std::string> &sources) {
        std::filesystem::create_directory(dump());
        for (size_t i = 0; i < sources.size(); ++i) {
            std::filesystem::path aml = classes::compiled(sources[i]) /
                                        (std::filesystem::path(sources[i]).stem().string() + ".aml");
            std::filesystem::copy_file(aml, dump() / ("t" + std::to_string(i) + ".aml"));
        }
    }
    std::filesystem::path dump() const { return folder_.path() / "notebook"; }
    std::filesystem::path patch() const { return folder_.path() / "patch"; }
    SimulatorRun makePatch() const { return simulate({"patch", dump().string(), "-o", patch().string()}); }

private:
    sim::TempFolder folder_;
};

std::string readText(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kAdapterLine = " notifies the AC adapter \\_SB.ADP0: the patch adds 0x57 on AC or 0x58 on battery, as "
                                 "its _PSR answers where that answer changed";

// Each rename names its table by the bytes OpenCore compares: "AMD CPU" with its NUL, and the
// two SSDTs apart by their padding; an SSDT that the dump holds twice is loaded once, as ACPICA
// loads it, and patched as one.
TEST(PatchHostile, TablesAreFoundByTheirBytes) {
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "an SSDT twice" : "each table once");
        std::vector<std::string> sources = {"patch-odd-ids.asl", "patch-odd-ids-nul.asl", "patch-odd-ids-blank.asl"};
        if (twice)
            sources.insert(sources.begin() + 2, "patch-odd-ids-nul.asl");
        Notebook notebook(sources);
        SimulatorRun made = notebook.makePatch();
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, "\\_SB.EC0._Q37 (DSDT AMD CPU)" + kAdapterLine + "\n\\_SB.EC0._Q38 (SSDT ODDPAD)" +
                                kAdapterLine + "\n\\_SB.EC0._Q39 (SSDT ODDPAD)" + kAdapterLine + "\nwrote " +
                                notebook.patch().string() +
                                ": SSDT-MARVANE.dsl, SSDT-MARVANE.aml, config-fragment.plist, README.md\n");
        sim::InstalledPatch installed = sim::readInstalledPatch(notebook.patch());
        ASSERT_EQ(installed.patches.size(), 3u);
        EXPECT_EQ(installed.patches[0].patch.oemTableId, std::string("AMD CPU\0", 8));
        EXPECT_EQ(installed.patches[1].patch.oemTableId, std::string("ODDPAD\0\0", 8));
        EXPECT_EQ(installed.patches[2].patch.oemTableId, "ODDPAD  ");
        SimulatorRun inspected = simulate({"inspect", notebook.dump().string(), "--patch", notebook.patch().string()});
        EXPECT_EQ(inspected.status, 0) << inspected.err;
    }
}

// What would keep the original out of the namespace, or let another definition in before the
// patch's own, is refused with the reason, and nothing is written.
TEST(PatchHostile, RefusesWhereTheOriginalWouldBeLost) {
    struct Case {
        std::string name;
        std::vector<std::string> sources;
        // The query refused, described as the probe finds it, and why.
        std::string query, table, id, error;
    } cases[] = {
        {"a Name already called XQ37", {"patch-name-taken.asl"}, "\\_SB.EC0._Q37", "DSDT", "TAKEN",
         "\\_SB.EC0._Q37: cannot be renamed to XQ37, a name that DSDT \"TAKEN\" already holds"},
        {"a Method with an argument already called XQ38", {"patch-name-taken.asl"}, "\\_SB.EC0._Q38", "DSDT", "TAKEN",
         "\\_SB.EC0._Q38: cannot be renamed to XQ38, a name that DSDT \"TAKEN\" already holds"},
        {"a query shadowed in an SSDT", {"patch-adapter-unheard.asl", "patch-shadowed.asl"}, "\\_SB.EC0._Q37", "DSDT",
         "ACNOTIFY",
         "\\_SB.EC0._Q37: DSDT \"ACNOTIFY\" defines a method _Q37 and SSDT \"SHADOW\" another: ACPICA keeps the first "
         "it loads and passes over the other, which a rename of the first would let in before the patch's own, so it "
         "cannot be patched safely"},
    };
    const std::string cannot = " cannot be patched: ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook(c.sources);
        std::vector<sim::AcpiTable> tables = sim::readFirmwareTables(notebook.dump());
        try {
            sim::makeAcpiPatch(tables, {"\\_SB.EC0.VPC0", "\\_SB.ADP0",
                                        {{c.query, c.table, c.id, sim::QueryEffect::NotifiesAcAdapter}}});
            ADD_FAILURE() << "made a patch";
        } catch (const sim::PatchError &e) {
            EXPECT_EQ(e.what(), c.error);
        }
        // The command stops at the first query it cannot patch.
        SimulatorRun refused = notebook.makePatch();
        EXPECT_EQ(refused.status, 2);
        if (c.query == "\\_SB.EC0._Q37") {
            EXPECT_EQ(refused.err, "marvane-sim: " + notebook.dump().string() + cannot + c.error + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(notebook.patch()));
    }

    // Where no bytes show it, the tables loaded with the patch do: its own method's name is
    // the notebook's already, so ACPICA passed over the patch's.
    Notebook taken({"patch-adapter-unheard.asl", "patch-helper-taken.asl"});
    SimulatorRun run = taken.makePatch();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "marvane-sim: " + taken.dump().string() + cannot +
                           "the notebook's tables do not take the patch as made: \\_SB.EC0.MPSC, the patch's method "
                           "that tells it, is the notebook's: ACPICA kept another definition of the name and passed "
                           "over this one\n");
    EXPECT_FALSE(std::filesystem::exists(taken.patch()));
}

// Every query that tells the adapter is patched, one that aborts under the interpreter named.
TEST(PatchHostile, AnAdapterQueryThatAbortsIsNamed) {
    Notebook notebook({"adapter-first-aborts.asl"});
    SimulatorRun made = notebook.makePatch();
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> said = lines(made.out);
    for (const std::string &line :
         {"\\_SB.EC0._Q25 (DSDT ADPABORT)" + kAdapterLine,
          std::string("a change of power source cannot be shown to reach the driver with the patch: \\_SB.EC0._Q25 "
                      "aborts with AE_NOT_FOUND under the interpreter (it names an object that no table of the dump "
                      "defines), before the patch's notification after it")})
        EXPECT_NE(std::find(said.begin(), said.end(), line), said.end()) << line << "\n" << made.out;
}

// A step that only the AML holds is patched, said as not shown; a query that steps either way
// gets no code at all, and the reason is given for each key.
TEST(PatchHostile, StepsThatTheInterpreterDidNotTake) {
    Notebook notebook({"patch-two-way.asl"});
    SimulatorRun made = notebook.makePatch();
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string twoWay = "\\_SB.EC0._Q1C steps the panel up or down as \\_SB.EC0.BRDR read, and its runs here "
                               "sent neither step: no one code is right for it, so the patch leaves it out\n";
    EXPECT_EQ(made.out,
              "\\_SB.EC0._Q1D (DSDT TWOWAY) notifies the panel with 0x87 in its AML: the patch adds 0x11 for the "
              "driver\n"
              "\\_SB.EC0._Q37 (DSDT TWOWAY)" + kAdapterLine + "\n"
              "brightness down cannot be shown to reach the driver with the patch: \\_SB.EC0._Q1D holds 0x87 to "
              "\\_SB.GFX0.DD1F in its AML, but raised twice here it sent no step: an If on \\IGDS keeps it from "
              "it here; the patch adds 0x11 after it whatever it does\n"
              "brightness up cannot be shown to reach the driver with the patch: " + twoWay +
              "brightness down cannot be shown to reach the driver with the patch: " + twoWay + "wrote " +
              notebook.patch().string() + ": SSDT-MARVANE.dsl, SSDT-MARVANE.aml, config-fragment.plist, README.md\n");
    std::string ssdt = readText(notebook.patch() / "SSDT-MARVANE.dsl");
    EXPECT_NE(ssdt.find("Method (_Q1D, 0, NotSerialized)"), std::string::npos) << ssdt;
    EXPECT_EQ(ssdt.find("_Q1C"), std::string::npos) << ssdt;
}

// Tables that carry the patch already (its renames applied, its SSDT added) are said to be
// patched, and nothing is written.
TEST(PatchHostile, PatchedTablesAreSaidToBePatched) {
    Notebook notebook({"patch-adapter-unheard.asl"});
    ASSERT_EQ(notebook.makePatch().status, 0);
    sim::TempFolder folder;
    std::filesystem::path patched = folder.path() / "patched", again = folder.path() / "again";
    std::filesystem::create_directory(patched);
    sim::writeFirmwareTables(sim::installPatch(sim::readFirmwareTables(notebook.dump()),
                                               sim::readInstalledPatch(notebook.patch())),
                             patched);
    SimulatorRun run = simulate({"patch", patched.string(), "-o", again.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string already = " notifies the AC adapter \\_SB.ADP0 and the VPC device with the driver's own code: "
                                "patched already, left as it is\n";
    EXPECT_EQ(run.out, "\\_SB.EC0._Q37 (SSDT FNKEYS)" + already + "\\_SB.EC0._Q38 (SSDT FNKEYS)" + already +
                           "nothing left to patch: these tables are patched already, so the kit holds no ACPI patch\n"
                           "wrote " + again.string() + ": config-fragment.plist, README.md\n");
    EXPECT_FALSE(std::filesystem::exists(again / "SSDT-MARVANE.aml"));
}

} // namespace
