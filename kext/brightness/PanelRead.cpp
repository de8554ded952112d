// Reading the panel's brightness level from what its display driver publishes.
#include "Marvane.h"
#include "core/LogMessages.h"

void Marvane::ReadApplePanelBrightnessValue()
{
    brightnessLevel = -1;
    FindGPUDeviceEntry();
    if (!displayEntry) {
        IOLog(kLogGpuMissing, getName());
        return;
    }

    // The display driver replaces and releases the numbers in these parameters as the
    // brightness changes: the read holds its own reference on them until it is done.
    OSObject *property = displayEntry->copyProperty("IODisplayParameters");
    OSDictionary *parameters = OSDynamicCast(OSDictionary, property);
    OSDictionary *brightness = parameters ? OSDynamicCast(OSDictionary, parameters->getObject("brightness")) : 0;
    if (!parameters) {
        IOLog(kLogDisplayParametersMissing, getName());
    } else if (!brightness) {
        IOLog(kLogBrightnessMissing, getName());
    } else if (OSNumber *value = OSDynamicCast(OSNumber, brightness->getObject("value"))) {
        // The display driver's own range is not read: a level is 64 value units, or 16 with
        // finer control. A level too large for the field keeps its low 8 bits.
        UInt32 units = value->unsigned32BitValue();
        brightnessLevel = static_cast<SInt8>(static_cast<UInt8>(units >> (finerBrightnessControl ? 4 : 6)));
    }

    if (property)
        property->release();
    displayEntry->release();
    displayEntry = 0;
}
