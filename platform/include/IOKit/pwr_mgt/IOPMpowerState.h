#pragma once
// One entry of the power-state table that a driver offers to power management.

struct IOPMPowerState {
    unsigned long version;
    unsigned long capabilityFlags;
    unsigned long outputPowerCharacter;
    unsigned long inputPowerRequirement;
    unsigned long staticPower;
    unsigned long unbudgetedPower;
    unsigned long powerToAttain;
    unsigned long timeToAttain;
    unsigned long settleUpTime;
    unsigned long timeToLower;
    unsigned long settleDownTime;
    unsigned long powerDomainBudget;
};

enum {
    kIOPMPowerStateVersion1 = 1,
    kIOPMDeviceUsable = 0x8000,
    kIOPMPowerOn = 0x00000002,
};

enum { kIOPMAckImplied = 0 };
