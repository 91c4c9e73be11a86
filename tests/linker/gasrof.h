// Object files for the linker's tests made from GNU as output: the
// sections .text, .data, .bss, .rda and .rme of an ELF object become the
// code, the initialised and uninitialised data and the remote initialised
// and uninitialised data of one psect; its relocations
// become the psect's external and local references, with the addend in
// the field as the object format wants it.
#pragma once
#include "rofwriter.h"

#include <cstdint>
#include <map>
#include <string>

namespace ktest {

struct gaspsect {
    rpsect p;
    std::map<std::string, std::uint32_t> labels; // every label's offset in its section
};

// Assembles src (GNU syntax, registers without "%") for the 68000, or the
// 68020 with m68020, into the psect name. Throws std::runtime_error with the assembler's messages
// when it fails, or on a relocation the object format has no form for.
gaspsect gasrof(const std::string &name, const std::string &src, bool m68020 = false);

} // namespace ktest
