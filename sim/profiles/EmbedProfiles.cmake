# Writes OUTPUT, a C++ source holding every PROFILES file as text, so that the simulator finds
# its built-in profiles wherever it runs. Run with cmake -P.
string(REPLACE "," ";" profiles "${PROFILES}")
list(SORT profiles)
set(entries "")
foreach(profile IN LISTS profiles)
  get_filename_component(name ${profile} NAME_WE)
  file(READ ${profile} text)
  string(APPEND entries "        {\"${name}\", R\"marvane_profile(${text})marvane_profile\"},\n")
endforeach()
file(WRITE ${OUTPUT}.new
  "// Generated from sim/profiles/*.toml by EmbedProfiles.cmake.\n"
  "#include \"sim/profiles/Profile.h\"\n\n"
  "namespace sim {\n\n"
  "const std::vector<BuiltinProfile> &builtinProfiles()\n{\n"
  "    static const std::vector<BuiltinProfile> profiles = {\n${entries}    };\n"
  "    return profiles;\n}\n\n} // namespace sim\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
