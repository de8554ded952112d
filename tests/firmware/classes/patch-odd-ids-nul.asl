// The SSDT of patch-odd-ids.asl whose OEM table id is padded with NULs: "ODDPAD\0\0".
DefinitionBlock ("", "SSDT", 2, "A M I ", "ODDPAD", 1)
{
    External (\_SB.ADP0, DeviceObj)
    External (\_SB.ADP0.ACST, IntObj)
    External (\_SB.EC0, DeviceObj)
    Scope (\_SB.EC0)
    {
        Method (_Q38, 0, NotSerialized)
        {
            \_SB.ADP0.ACST = Zero
            Notify (\_SB.ADP0, 0x81)
        }
    }
}
