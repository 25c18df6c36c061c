# Writes a C++ source that holds a file's bytes as the module's description:
#   cmake -DINPUT=file -DOUTPUT=source -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp "// Made by the build from the module's description file.\n#include <cstddef>\n\nnamespace vaporhub {\n\nextern const unsigned char kDescriptionBytes[] = {\n${bytes}\n};\nextern const size_t kDescriptionSize = ${size};\n\n} // namespace vaporhub\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
