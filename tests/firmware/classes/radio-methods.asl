// A notebook whose radios are switched by methods of the VPC device, SWFD and SBTD, not by EC
// registers: the driver's start and its radio key call them. Its mailbox is the AML's own, as
// query-events.asl's: _Q28 sets the radio key's bit, which VPCW(1, 0x1A) hands over.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "RADIOMET", 1)
{
    Scope (\_SB)
    {
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            Name (VCMD, Zero)
            Name (VDAT, Zero)
            Name (VP2D, Zero)
            Name (WIFI, Zero)
            Name (BLTH, Zero)
            Method (_Q28, 0, NotSerialized)
            {
                VP2D |= 0x20
                Notify (VPC0, 0x80)
            }
            Device (VPC0)
            {
                Name (_HID, "VPC2004")
                Method (VPCR, 1, Serialized)
                {
                    If (Arg0 == One) { Return (VCMD) }
                    Return (VDAT)
                }
                Method (VPCW, 2, Serialized)
                {
                    If (Arg0 != One) { VDAT = Arg1 }
                    ElseIf (Arg1 == 0x1A) { VDAT = VP2D; VP2D = Zero }
                    ElseIf (Arg1 == 0x14) { VDAT = WIFI }
                    ElseIf (Arg1 == 0x16) { VDAT = BLTH }
                    Else { VDAT = Zero }
                    Return (Zero)
                }
                Method (SWFD, 1, Serialized)
                {
                    WIFI = Arg0
                    Return (One)
                }
                Method (SBTD, 1, Serialized)
                {
                    BLTH = Arg0
                    Return (One)
                }
            }
        }
    }
}
