// The EC mailbox: VPCW writes and VPCR reads one of two slots (0 data, 1 command). Writing a
// register number into the command slot starts a transaction; the command slot reads 0 again
// once the EC has finished it.
#include "Marvane.h"
#include "core/LogMessages.h"
#include "ec/EcRegisters.h"
#include "ec/VpcMethods.h"

static const unsigned kECPollIntervalMicros = 100;

IOReturn Marvane::writeVPC(UInt8 slot, UInt64 value)
{
    OSNumber *slotNumber = OSNumber::withNumber(slot, 8);
    OSNumber *valueNumber = OSNumber::withNumber(value, 8);
    IOReturn status = kIOReturnError;
    if (slotNumber && valueNumber) {
        OSObject *params[] = {slotNumber, valueNumber};
        UInt64 result = 0;
        status = acpiDevice->evaluateInteger(kVpcWriteMethod, &result, params, 2, 0);
    }
    if (slotNumber)
        slotNumber->release();
    if (valueNumber)
        valueNumber->release();

    if (status != kIOReturnSuccess) {
        IOLog(kLogVpcWriteFailed, getName());
        return kIOReturnError;
    }
    return kIOReturnSuccess;
}

IOReturn Marvane::readVPC(UInt8 slot, UInt64 *value)
{
    OSNumber *slotNumber = OSNumber::withNumber(slot, 8);
    IOReturn status = kIOReturnError;
    UInt64 result = 0;
    if (slotNumber) {
        OSObject *params[] = {slotNumber};
        status = acpiDevice->evaluateInteger(kVpcReadMethod, &result, params, 1, 0);
        slotNumber->release();
    }

    if (status != kIOReturnSuccess) {
        IOLog(kLogVpcReadFailed, getName());
        return kIOReturnError;
    }
    *value = result;
    return kIOReturnSuccess;
}

// Spins until the EC has finished the transaction in the command slot.
IOReturn Marvane::waitForCommandSlot(bool writing)
{
    for (UInt32 poll = 0; poll < kVpcCommandPolls; poll++) {
        IODelay(kECPollIntervalMicros);
        UInt64 status;
        if (readVPC(kVpcCommandSlot, &status) != kIOReturnSuccess)
            return kIOReturnError;
        if (status == 0)
            return kIOReturnSuccess;
    }
    if (writing)
        IOLog(kLogEcWriteTimeout, getName());
    else
        IOLog(kLogEcReadTimeout, getName());
    return kIOReturnError;
}

IOReturn Marvane::readEC(UInt8 reg, UInt64 *value)
{
    IOLockLock(ecLock);
    IOReturn status = writeVPC(kVpcCommandSlot, reg);
    if (status == kIOReturnSuccess)
        status = waitForCommandSlot(false);
    UInt64 data = 0;
    if (status == kIOReturnSuccess)
        status = readVPC(kVpcDataSlot, &data);
    IOLockUnlock(ecLock);

    if (status != kIOReturnSuccess)
        return kIOReturnError;
    *value = data;
    return kIOReturnSuccess;
}

IOReturn Marvane::writeEC(UInt8 reg, UInt64 value)
{
    IOLockLock(ecLock);
    // The data goes first: the register number in the command slot starts the write.
    IOReturn status = writeVPC(kVpcDataSlot, value);
    if (status == kIOReturnSuccess)
        status = writeVPC(kVpcCommandSlot, reg);
    if (status == kIOReturnSuccess)
        status = waitForCommandSlot(true);
    IOLockUnlock(ecLock);
    return status == kIOReturnSuccess ? kIOReturnSuccess : kIOReturnError;
}

IOReturn Marvane::getDeviceState(UInt8 reg, UInt64 *value)
{
    UInt64 state = 0xffffffffffffffffULL;
    if (readEC(reg, &state) != kIOReturnSuccess) {
        IOLog(kLogDeviceStatusUnread, getName());
        return kIOReturnError;
    }
    *value = state;
    return kIOReturnSuccess;
}
