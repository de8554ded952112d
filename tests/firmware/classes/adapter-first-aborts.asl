// A notebook with three EC queries that notify the AC adapter, of which the first (_Q25, as
// the battery's event on many IdeaPads) calls a method that no table defines and aborts
// before its Notify; _Q37 and _Q38 notify the adapter, whose _PSR reads a bit of EC memory.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "ADPABORT", 1)
{
    External (\_SB.EC0.XBIF, MethodObj)

    Scope (\_SB)
    {
        Device (ADP0)
        {
            Name (_HID, "ACPI0003")
            Method (_PSR, 0, NotSerialized)
            {
                Return (^^EC0.ADPT)
            }
        }
        Device (EC0)
        {
            Name (_HID, EisaId ("PNP0C09"))
            OperationRegion (ERAM, EmbeddedControl, Zero, 0x100)
            Field (ERAM, ByteAcc, NoLock, Preserve)
            {
                Offset (0x5C), VCMD, 8, VDAT, 8,
                Offset (0xA3), , 7, ADPT, 1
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
                    If (Arg0 == One) { VCMD = Arg1 } Else { VDAT = Arg1 }
                    Return (Zero)
                }
            }
            Method (_Q25, 0, NotSerialized)
            {
                XBIF ()
                Notify (\_SB.ADP0, 0x80)
            }
            Method (_Q37, 0, NotSerialized)
            {
                Notify (\_SB.ADP0, 0x80)
            }
            Method (_Q38, 0, NotSerialized)
            {
                Notify (\_SB.ADP0, 0x80)
            }
        }
    }
}
