/*
 * Lists the symbol names a shared library exports by parsing its ELF file directly, so the library
 * is never loaded and none of its code runs. readModuleFile goes from the header to the section
 * table, then to the dynamic symbols and their string table, and each step relies on the checks
 * made before it. The first check that fails puts its reason in the result's problem and returns
 * with no exports added. All file access goes through Reader, which refuses ranges outside the
 * file.
 */
#include "ModuleFile.hpp"

#include <cstring>
#include <elf.h>
#include <fstream>
#include <link.h>

namespace Wizt {

namespace {
// Section tables beyond this are no module of ours; it keeps a damaged file from asking for
// gigabytes.
constexpr std::uint64_t MaxTableBytes = std::uint64_t(256) << 20;

class Reader {
public:
    explicit Reader(const std::string& path) : in_(path, std::ios::binary)
    {
        if (in_) {
            in_.seekg(0, std::ios::end);
            size_ = std::uint64_t(in_.tellg());
        }
    }

    bool open() const { return bool(in_); }

    // Reads `bytes` at `offset`; false when they are not all in the file.
    bool read(std::uint64_t offset, std::uint64_t bytes, void* out)
    {
        // Testing the offset first keeps the subtraction from wrapping. In a file of 100 bytes, 20
        // bytes at offset 90 are refused because only 10 remain.
        if (offset > size_ || bytes > size_ - offset)
            return false;
        in_.seekg(std::streamoff(offset));
        in_.read(static_cast<char*>(out), std::streamsize(bytes));
        return bool(in_);
    }

    template <class T> bool readTable(std::uint64_t offset, std::uint64_t bytes, std::vector<T>& out)
    {
        // Checked before the resize, since the size comes from the file; a size that is no whole
        // number of entries is refused too.
        if (bytes > MaxTableBytes || bytes % sizeof(T) != 0)
            return false;
        out.resize(bytes / sizeof(T));
        return read(offset, bytes, out.data());
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

// The machine this process runs on, as the running program's own header says.
int ownMachine()
{
    // Read once and kept for the life of the process; -1 means the header could not be read, and
    // the caller then skips the machine comparison.
    static const int machine = [] {
        ElfW(Ehdr) header{};
        Reader self("/proc/self/exe");
        return self.open() && self.read(0, sizeof header, &header) ? int(header.e_machine) : -1;
    }();
    return machine;
}

bool isLittleEndian()
{
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}
} // namespace

ModuleFile readModuleFile(const std::string& path)
{
    ModuleFile result;
    Reader file(path);
    if (!file.open()) {
        result.problem = "cannot be read";
        return result;
    }
    ElfW(Ehdr) header{};
    if (!file.read(0, sizeof header, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        result.problem = "is not a shared library (no ELF file)";
        return result;
    }
    const int ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const int ownData = isLittleEndian() ? ELFDATA2LSB : ELFDATA2MSB;
    // The identification bytes lie at the same place in every ELF file, but the later fields make
    // sense in this struct only once word size and byte order match.
    if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownData ||
        (ownMachine() >= 0 && header.e_machine != ownMachine())) {
        result.problem = "is built for another kind of machine";
        return result;
    }
    if (header.e_type != ET_DYN) {
        result.problem = "is not a shared library";
        return result;
    }
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(ElfW(Shdr))) {
        result.problem = "has no readable table of sections";
        return result;
    }
    std::uint64_t sectionCount = header.e_shnum;
    if (sectionCount == 0) { // more sections than the header can count: the first one holds the number
        ElfW(Shdr) first{};
        if (!file.read(header.e_shoff, sizeof first, &first)) {
            result.problem = "has a damaged table of sections";
            return result;
        }
        sectionCount = first.sh_size;
    }
    std::vector<ElfW(Shdr)> sections;
    // Dividing the limit avoids an overflow in the multiplication below: with 64-byte section
    // headers, at most 4194304 sections pass.
    if (sectionCount > MaxTableBytes / sizeof(ElfW(Shdr)) ||
        !file.readTable(header.e_shoff, sectionCount * sizeof(ElfW(Shdr)), sections)) {
        result.problem = "has a damaged table of sections";
        return result;
    }
    const ElfW(Shdr)* symbols = nullptr;
    for (const auto& s : sections)
        if (s.sh_type == SHT_DYNSYM) {
            symbols = &s;
            break;
        }
    if (!symbols) {
        result.problem = "exports nothing (no dynamic symbol table)";
        return result;
    }
    std::vector<ElfW(Sym)> table;
    std::vector<char> names;
    // The symbol table's sh_link is the index of its string table, so it must be range-checked
    // before it is used as one.
    if (symbols->sh_entsize != sizeof(ElfW(Sym)) || symbols->sh_link >= sections.size() ||
        sections[symbols->sh_link].sh_type != SHT_STRTAB ||
        !file.readTable(symbols->sh_offset, symbols->sh_size, table) ||
        !file.readTable(sections[symbols->sh_link].sh_offset, sections[symbols->sh_link].sh_size, names)) {
        result.problem = "has a damaged table of exports";
        return result;
    }
    for (const auto& sym : table) {
        const unsigned binding = ELF64_ST_BIND(sym.st_info);
        const unsigned visibility = ELF64_ST_VISIBILITY(sym.st_other);
        // Skips imports, local and hidden symbols, and names that start outside the string table;
        // the last test also keeps the length passed to memchr from wrapping.
        if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
            (visibility != STV_DEFAULT && visibility != STV_PROTECTED) || sym.st_name >= names.size())
            continue;
        const char* name = names.data() + sym.st_name;
        // A name must end inside the table; one that runs off its end is dropped.
        const void* end = std::memchr(name, '\0', names.size() - sym.st_name);
        if (end && name[0] != '\0')
            result.exports.emplace_back(name, static_cast<const char*>(end));
    }
    return result;
}

} // namespace Wizt
