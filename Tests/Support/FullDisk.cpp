#include "Tests/Support/FullDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace TestSupport {

FullDisk::FullDisk(std::filesystem::path folder) : m_Folder(std::move(folder)) {
  std::filesystem::create_directories(m_Folder);
  if (::mount("tmpfs", m_Folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
    m_Reason = "cannot mount a small tmpfs to fill (" + std::string(std::strerror(errno)) + "; needs root)";
    return;
  }
  m_Mounted = true;
  // Fill it: the filler's last write fails with ENOSPC once no block is left.
  const std::filesystem::path filler = m_Folder / "filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    m_Reason = "cannot fill the tmpfs: " + std::string(std::strerror(errno));
    return;
  }
  std::vector<char> block(4096, 'x');
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n <= 0) break;
  }
  // Single bytes for what a partly filled last block may still take.
  while (::write(fd, "x", 1) == 1) {
  }
  ::close(fd);
}

FullDisk::~FullDisk() {
  if (m_Mounted) ::umount2(m_Folder.c_str(), MNT_DETACH);
}

}  // namespace TestSupport
