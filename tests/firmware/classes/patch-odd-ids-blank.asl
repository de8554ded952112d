// The SSDT of patch-odd-ids.asl whose OEM table id is padded with blanks: "ODDPAD  ".
DefinitionBlock ("", "SSDT", 2, "A M I ", "ODDPAD  ", 1)
{
    External (\_SB.ADP0, DeviceObj)
    External (\_SB.EC0, DeviceObj)
    Scope (\_SB.EC0)
    {
        Method (_Q39, 0, NotSerialized)
        {
            Notify (\_SB.ADP0, 0x81)
        }
    }
}
