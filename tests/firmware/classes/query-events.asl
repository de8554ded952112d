// A notebook whose VPC event word lives in AML names that only its EC queries set, as the
// B570e's does: _Q28 sets the radio key's bit and notifies the VPC device, VPCW(1, 0x1A)
// hands the word over and clears it. _Q11 steps the display alone; _Q5C notifies the AC
// adapter and the VPC device with a bit of its own.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "QEVENTS", 1)
{
    Scope (\_SB)
    {
        Device (ADP1)
        {
            Name (_HID, "ACPI0003")
        }
        Device (LCD0)
        {
            Name (_ADR, 0x0400)
        }
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            Name (VCMD, Zero)
            Name (VDAT, Zero)
            Name (VP1D, Zero)
            Name (VP2D, Zero)
            Method (_Q28, 0, NotSerialized)
            {
                VP2D |= 0x20
                Notify (VPC0, 0x80)
            }
            Method (_Q5C, 0, NotSerialized)
            {
                Notify (\_SB.ADP1, 0x80)
                VP1D |= 0x04
                Notify (VPC0, 0x80)
            }
            Method (_Q11, 0, NotSerialized)
            {
                Notify (\_SB.LCD0, 0x87)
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
                    VCMD = One
                    If (Arg0 == One) { XCMD (Arg1) } Else { VDAT = Arg1 }
                    VCMD = Zero
                    Return (Zero)
                }
                Method (XCMD, 1, Serialized)
                {
                    If (Arg0 == 0x10)
                    {
                        VDAT = VP1D
                        VP1D = Zero
                    }
                    ElseIf (Arg0 == 0x1A)
                    {
                        VDAT = VP2D
                        VP2D = Zero
                    }
                    Else
                    {
                        VDAT = Zero
                    }
                }
            }
        }
    }
}
