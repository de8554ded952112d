// An SSDT for patch-adapter-unheard.asl that already defines MPSC in the EC's scope, the name of
// the method by which the patch tells a change of power source: no bytes of the renamed tables
// show it, but with the patch installed ACPICA keeps this one and passes over the patch's.
DefinitionBlock ("", "SSDT", 2, "MARVAN", "HELPER", 1)
{
    External (\_SB.EC0, DeviceObj)
    Scope (\_SB.EC0)
    {
        Method (MPSC, 0, NotSerialized)
        {
        }
    }
}
