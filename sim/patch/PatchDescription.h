#pragma once
// What to patch on a notebook: the EC queries whose notifications the driver never receives,
// where each is defined, and what it does. The driver acts on brightness on codes 17 and 18
// from the VPC device and on a display output's steps (0x86, 0x87), and on a change of power
// source on 87 and 88 and on the AC adapter's 0x80; for a query that notifies the panel or the
// adapter otherwise, the patch adds the driver's code after it.
#include <string>
#include <vector>

namespace sim {

enum class QueryEffect {
    RaisesPanel,       // notifies the panel with 0x86: the patch adds 18
    LowersPanel,       // notifies the panel with 0x87: the patch adds 17
    NotifiesAcAdapter, // notifies the ACPI0003 device: 87 on AC, 88 on battery
};

struct PatchedQuery {
    std::string path; // "\_SB.PCI0.LPCB.EC0._Q11", as acpiexec prints it
    // The table that defines it: its signature ("DSDT", "SSDT") and OEM table id.
    std::string tableSignature;
    std::string oemTableId;
    QueryEffect effect;
};

struct TwoWayQuery {
    std::string path;
    std::string tableSignature;
    std::string oemTableId;
    std::string decidesOn; // the names its If reads, or empty where no If chooses
};

struct PatchDescription {
    std::string vpcDevice; // the device whose _HID is "VPC2004"
    std::string acAdapter; // the ACPI0003 device; needed only for a query that notifies it
    std::vector<PatchedQuery> queries;
    // Queries of those effects whose notification the driver hears itself (a display output's
    // step, the AC adapter's 0x80): left as they are.
    std::vector<PatchedQuery> heard{};
    // Queries that send the driver its own code already: tables patched before.
    std::vector<PatchedQuery> patchedAlready{};
    // Queries whose AML steps the panel up or down as a state reads: no one code is right.
    std::vector<TwoWayQuery> twoWay{};
    // The patched queries whose step only their AML was seen to hold (its runs here took
    // another branch): the patch adds the code of that step whatever the branch.
    std::vector<std::string> stepsFromAml{};
};

// An ACPI name segment padded as AML stores it: "EC0" is "EC0_". Throws PatchError for a
// segment that is no ACPI name.
std::string nameSeg(const std::string &segment);
// The path's segments, padded; throws PatchError for a path that is not absolute or not ACPI.
std::vector<std::string> pathSegments(const std::string &path);
// "XQ11" for "\_SB.PCI0.LPCB.EC0._Q11": the name the original query takes.
std::string renamedQuery(const std::string &queryPath);
// Why a query that steps the panel either way is left out of the patch.
std::string twoWayReason(const TwoWayQuery &query);
// Throws PatchError with the first mistake: no query to patch (or only queries that step
// either way), a query that is no _Qxx, one listed twice, a bad path, an AC adapter query
// without the adapter.
void checkDescription(const PatchDescription &description);

} // namespace sim
