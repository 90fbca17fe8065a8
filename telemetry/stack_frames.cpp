// telemetry/stack_frames.cpp
#include "telemetry/stack_frames.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/core/json.h"

namespace zelto {
namespace {

struct Module {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t base = 0;
  char name[64] = {};
  char buildID[41] = {};
};

constexpr int maxModules = 512;
Module modules[maxModules];
int moduleCount = 0;
std::mutex refreshMutex;

void copyName(char* out, std::size_t size, const std::string& text) {
  std::strncpy(out, text.c_str(), size - 1);
  out[size - 1] = '\0';
}

void readBuildID(const dl_phdr_info* info, char* out) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    const unsigned char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const unsigned char* name = p + sizeof(ElfW(Nhdr));
      const unsigned char* desc = name + ((note->n_namesz + 3) & ~3u);
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        static constexpr char hex[] = "0123456789abcdef";
        const unsigned n = std::min<unsigned>(note->n_descsz, 20);
        for (unsigned k = 0; k < n; ++k) {
          out[2 * k] = hex[desc[k] >> 4];
          out[2 * k + 1] = hex[desc[k] & 15];
        }
        out[2 * n] = '\0';
        return;
      }
      p = desc + ((note->n_descsz + 3) & ~3u);
    }
  }
}

std::string programName() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("?") : exe.filename().string();
}

int addModule(dl_phdr_info* info, std::size_t, void* data) {
  if (moduleCount >= maxModules) return 1;
  Module m;
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
    high = std::max<std::uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (high == 0) return 0;
  m.start = low;
  m.end = high;
  m.base = info->dlpi_addr;
  const char* path = info->dlpi_name;
  const std::string name = (path == nullptr || path[0] == '\0')
                               ? *static_cast<const std::string*>(data)
                               : std::filesystem::path(path).filename().string();
  copyName(m.name, sizeof m.name, name);
  readBuildID(info, m.buildID);
  modules[moduleCount++] = m;
  return 0;
}

}  // namespace

void ModuleTable::refresh() {
  std::lock_guard lock(refreshMutex);
  const std::string program = programName();
  moduleCount = 0;
  dl_iterate_phdr(addModule, const_cast<std::string*>(&program));
}

bool ModuleTable::locate(std::uintptr_t address, const char** binary, const char** buildID,
                         std::uint64_t* offset) noexcept {
  for (int i = 0; i < moduleCount; ++i) {
    const Module& m = modules[i];
    if (address >= m.start && address < m.end) {
      *binary = m.name;
      *buildID = m.buildID;
      *offset = address - m.base;
      return true;
    }
  }
  return false;
}

std::vector<StackFrame> resolveFrames(void* const* addresses, int count) {
  std::vector<StackFrame> frames;
  for (int i = 0; i < count; ++i) {
    const char* binary = nullptr;
    const char* buildID = nullptr;
    std::uint64_t offset = 0;
    const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
    if (ModuleTable::locate(address, &binary, &buildID, &offset)) {
      frames.push_back({binary, buildID, offset});
    } else {
      frames.push_back({"?", "", 0});
    }
  }
  return frames;
}

std::string callStackJSON(const std::vector<StackFrame>& frames) {
  Json list = Json::array();
  for (const StackFrame& f : frames) list.push_back({{"binary", f.binary}, {"build_id", f.buildID}, {"offset", f.offset}});
  return dumpJSON(Json{{"frames", std::move(list)}});
}

}  // namespace zelto
