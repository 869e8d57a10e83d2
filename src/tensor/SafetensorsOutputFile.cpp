#include "tensor/SafetensorsOutputFile.hpp"

#include "platform/FileDescriptor.hpp"
#include "platform/RandomUUID.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "platform/SystemError.hpp"

namespace zandrel {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path,
                       std::error_code error = lastSystemError()) {
    throw std::filesystem::filesystem_error(what, path, error);
}

}  // namespace

SafetensorsOutputFile::SafetensorsOutputFile(std::filesystem::path destination)
    : destination_(std::move(destination)) {
    const std::filesystem::path folder = destination_.has_parent_path() ? destination_.parent_path() : ".";
    std::filesystem::create_directories(folder);
    temporary_ = folder / ("." + destination_.filename().string() + "." + randomUUID() + ".tmp");
    descriptor_ = FileDescriptor(::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!descriptor_.isOpen()) {
        fail("cannot create a temporary file beside the destination", temporary_);
    }
}

SafetensorsOutputFile::~SafetensorsOutputFile() {
    descriptor_.close();
    if (!published_) {
        ::unlink(temporary_.c_str());
    }
}

void SafetensorsOutputFile::write(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write the temporary file", temporary_);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void SafetensorsOutputFile::write(std::string_view text) {
    write(std::as_bytes(std::span(text.data(), text.size())));
}

void SafetensorsOutputFile::finish() {
    if (fsyncRetrying(descriptor_.get()) != 0) {
        fail("cannot flush the temporary file to storage", temporary_);
    }
    // A close error after a successful fsync loses nothing.
    descriptor_.close();
}

bool SafetensorsOutputFile::publish(bool replacing) {
    if (replacing) {
        if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
            fail("cannot move the temporary file into place", destination_);
        }
    } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_NOREPLACE) !=
               0) {
        if (errno == EEXIST) {
            return false;
        }
        fail("cannot move the temporary file into place", destination_);
    }
    published_ = true;
    // Makes the rename itself durable; the file is already in place if this fails.
    const std::filesystem::path folder = destination_.has_parent_path() ? destination_.parent_path() : ".";
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.isOpen()) {
        fsyncRetrying(directory.get());
    }
    return true;
}

}  // namespace zandrel
