// An SSDT that defines patch-adapter-unheard.asl's _Q37 again: ACPICA keeps the DSDT's and
// passes over this one at load, but once the DSDT's is renamed, this one would take the name
// before the patch's own query.
DefinitionBlock ("", "SSDT", 2, "MARVAN", "SHADOW", 1)
{
    External (\_SB.ADP0, DeviceObj)
    External (\_SB.EC0, DeviceObj)
    Scope (\_SB.EC0)
    {
        Method (_Q37, 0, NotSerialized)
        {
            Notify (\_SB.ADP0, 0x82)
        }
    }
}
