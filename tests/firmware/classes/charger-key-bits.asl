// A notebook whose charger's EC queries raise the bits of other keys, as the B570e's _Q5C
// raises the battery key's: _Q50 (plugged in) notifies the AC adapter and sets the fan key's
// bit (0x02), _Q51 (pulled) the battery key's (0x04). _Q2A is the battery key's own query and
// sets that bit too; the fan key has none. The event word lives in AML names, as the B570e's.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "CHARGKEY", 1)
{
    Scope (\_SB)
    {
        Device (ADP1)
        {
            Name (_HID, "ACPI0003")
            Method (_PSR, 0, NotSerialized)
            {
                Return (One)
            }
        }
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            Name (VCMD, Zero)
            Name (VDAT, Zero)
            Name (VP1D, Zero)
            Method (_Q50, 0, NotSerialized)
            {
                Notify (\_SB.ADP1, 0x80)
                VP1D |= 0x02
                Notify (VPC0, 0x80)
            }
            Method (_Q51, 0, NotSerialized)
            {
                Notify (\_SB.ADP1, 0x80)
                VP1D |= 0x04
                Notify (VPC0, 0x80)
            }
            Method (_Q2A, 0, NotSerialized)
            {
                VP1D |= 0x04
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
                    If (Arg0 == One)
                    {
                        VDAT = Zero
                        If (Arg1 == 0x10)
                        {
                            VDAT = VP1D
                            VP1D = Zero
                        }
                    }
                    Else
                    {
                        VDAT = Arg1
                    }
                    Return (Zero)
                }
            }
        }
    }
}
