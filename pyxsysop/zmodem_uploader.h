#ifndef PYXSYSOP_ZMODEM_UPLOADER_H_
#define PYXSYSOP_ZMODEM_UPLOADER_H_

#include <memory>

#include "pyxsysop/uploader.h"

namespace platform {
class FileSystem;
}

namespace pyxsysop {

// The uploader of this build: the archives go by ZMODEM, read from files.
std::unique_ptr<Uploader> MakeZmodemUploader(platform::FileSystem& files);

}  // namespace pyxsysop

#endif  // PYXSYSOP_ZMODEM_UPLOADER_H_
