// A notebook whose table code makes a buffer of 256 MiB, far more than any notebook's tables
// take: the interpreter's memory is bounded below it.
DefinitionBlock ("", "DSDT", 2, "MARVAN", "HUGEBUF", 1)
{
    Device (\_SB.VPC0)
    {
        Name (_HID, "VPC2004")
        Name (HUGE, Buffer (0x10000000) {})
        Method (VPCR, 1) { Return (Arg0) }
        Method (VPCW, 2) { Return (Arg1) }
    }
}
