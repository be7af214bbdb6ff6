// The file channels' implementation: opens, reads, writes and closes over the DOS services.
// SPDX-License-Identifier: MIT
#include "runtime/FileChannels.h"

namespace gh {

// Where each channel operation raises its errors.
namespace place {
constexpr ErrorPlace kOpen{kFilesSegment, 0x0110};
constexpr ErrorPlace kLowestFree{kFilesSegment, 0x0120};
constexpr ErrorPlace kClose{kFilesSegment, 0x0130};
constexpr ErrorPlace kRead{kFilesSegment, 0x0140};
constexpr ErrorPlace kWrite{kFilesSegment, 0x0150};
constexpr ErrorPlace kTruncate{kFilesSegment, 0x0160};
constexpr ErrorPlace kSeek{kFilesSegment, 0x0170};
constexpr ErrorPlace kLength{kFilesSegment, 0x0180};
} // namespace place

namespace {

bool Writes(FileMode mode) {
  return mode != FileMode::Input;
}

[[noreturn]] void Raise(ErrorCode code, ErrorPlace place, const std::string& fileName = {}) {
  throw RuntimeError(code, place, fileName);
}

[[noreturn]] void Raise(DosError error, ErrorPlace place, const std::string& fileName) {
  throw RuntimeError(ErrorCodeFor(error), place, fileName);
}

} // namespace

ErrorCode ErrorCodeFor(DosError error) {
  switch (error) {
  case DosError::None: break;
  case DosError::FileNotFound: return ErrorCode::FileNotFound;
  case DosError::PathNotFound: return ErrorCode::PathNotFound;
  case DosError::AccessDenied: return ErrorCode::PathFileAccessError;
  case DosError::WriteProtected:
  case DosError::SharingViolation: return ErrorCode::PermissionDenied;
  case DosError::TooManyOpenFiles: return ErrorCode::TooManyFiles;
  case DosError::DiskFull: return ErrorCode::DiskFull;
  case DosError::InvalidHandle: return ErrorCode::BadFileNameOrNumber;
  case DosError::DriveNotReady: return ErrorCode::DiskNotReady;
  case DosError::MediaError: return ErrorCode::DiskMediaError;
  case DosError::NoSuchDevice: return ErrorCode::DeviceUnavailable;
  case DosError::IoError: return ErrorCode::DeviceIoError;
  }
  return ErrorCode::DeviceIoError;
}

FileChannels::FileChannels(DosFiles& dos) : dos_(dos) {}

FileChannels::~FileChannels() {
  CloseAll();
}

void FileChannels::CheckNumber(int channel, ErrorPlace place) {
  if (channel < 1 || channel > kMaxChannel) {
    Raise(ErrorCode::BadFileNameOrNumber, place);
  }
}

FileChannels::Channel& FileChannels::OpenChannel(int channel, ErrorPlace place) {
  CheckNumber(channel, place);
  Channel& slot = channels_[static_cast<std::size_t>(channel)];
  if (!slot.inUse) {
    Raise(ErrorCode::BadFileNameOrNumber, place);
  }
  return slot;
}

bool FileChannels::InUse(int channel) const {
  return channel >= 1 && channel <= kMaxChannel &&
         channels_[static_cast<std::size_t>(channel)].inUse;
}

int FileChannels::LowestFree() const {
  for (int channel = 1; channel <= kMaxChannel; ++channel) {
    if (!channels_[static_cast<std::size_t>(channel)].inUse) {
      return channel;
    }
  }
  Raise(ErrorCode::TooManyFiles, place::kLowestFree);
}

void FileChannels::Free(Channel& slot) {
  slot = Channel{};
  --openCount_;
}

bool FileChannels::OpenForWritingElsewhere(int channel, const std::string& fileName) {
  if (openCount_ == 0) {
    return false; // the common case costs no look-up
  }
  // A file that does not exist yet is open nowhere, unless a pending replacement is to
  // create it.
  const DosFileIdResult wanted = Dos().IdOf(fileName);
  for (int other = 1; other <= kMaxChannel; ++other) {
    const Channel& slot = channels_[static_cast<std::size_t>(other)];
    if (other == channel || !slot.inUse) {
      continue;
    }
    if (slot.mode == FileMode::Replace && slot.fileName == fileName) {
      return true;
    }
    if (wanted.error != DosError::None) {
      continue;
    }
    // A pending replacement stands for the file it will replace.
    const DosFileIdResult id =
        slot.mode == FileMode::Replace ? Dos().IdOf(slot.fileName) : Dos().IdOf(slot.handle);
    if (id.error == DosError::None && id.id == wanted.id) {
      return true;
    }
  }
  return false;
}

DosOpenResult FileChannels::OpenReplacement(Channel& slot, const std::string& fileName) {
  // The rename would go through even where the file itself may not be written (a read-only
  // file in a writable directory), so the file's own access is checked first, and its errors
  // are the ones an ordinary open for writing gives.
  const DosError access = Dos().CheckWriteAccess(fileName);
  if (access != DosError::None && access != DosError::FileNotFound) {
    return {.error = access};
  }
  // What a save that was stopped half-way left behind goes first. Should that fail, the save
  // itself may still go through.
  Dos().RemoveAbandoned(fileName);
  // There is no safe way without a new file beside the old one: where the directory takes
  // none, the save fails with the disk's error and the old file stays as it is.
  return Dos().CreateUnique(fileName, slot.replacementName);
}

void FileChannels::Open(int channel, const std::string& fileName, FileMode mode) {
  CheckNumber(channel, place::kOpen);
  Channel& slot = channels_[static_cast<std::size_t>(channel)];
  if (slot.inUse || (Writes(mode) && OpenForWritingElsewhere(channel, fileName))) {
    Raise(ErrorCode::FileAlreadyOpen, place::kOpen, fileName);
  }
  DosOpenResult opened;
  switch (mode) {
  case FileMode::Input: opened = Dos().OpenRead(fileName); break;
  case FileMode::Output: opened = Dos().Create(fileName); break;
  case FileMode::Binary: opened = Dos().OpenBinary(fileName); break;
  case FileMode::Update:
    opened = Dos().OpenWrite(fileName);
    if (opened.error == DosError::FileNotFound) {
      // A new file is made whole beside its place and then named, so that it never exists
      // without its content.
      mode = FileMode::Replace;
      opened = OpenReplacement(slot, fileName);
    }
    break;
  case FileMode::Replace: opened = OpenReplacement(slot, fileName); break;
  }
  if (opened.error != DosError::None) {
    slot.replacementName.clear();
    Raise(opened.error, place::kOpen, fileName);
  }
  slot.inUse = true;
  ++openCount_;
  slot.mode = mode;
  slot.handle = opened.handle;
  slot.fileName = fileName;
}

DosError FileChannels::Release(Channel& slot) {
  const DosError closed = Dos().Close(slot.handle);
  if (slot.mode == FileMode::Replace && !slot.replacementName.empty()) {
    Dos().Remove(slot.replacementName);
  }
  Free(slot);
  return closed;
}

void FileChannels::FailWrite(Channel& slot, DosError error, ErrorPlace place) {
  // A file rewritten in place keeps only what was written before the failure: it is left
  // short, never a mix of new bytes and the old file's tail.
  if (slot.mode == FileMode::Update) {
    Dos().Truncate(slot.handle, slot.written);
  }
  const std::string fileName = slot.fileName;
  Release(slot);
  Raise(error, place, fileName);
}

void FileChannels::CloseReplacement(Channel& slot) {
  // The new content reaches the disk before it takes the old file's place, so the file is
  // never seen half written. The rename comes before the close: while its handle is open the
  // new file is locked, and no RemoveAbandoned elsewhere takes it for a stopped save's.
  DosError error = Dos().Flush(slot.handle);
  if (error == DosError::None) {
    error = Dos().Rename(slot.replacementName, slot.fileName);
  }
  const bool renamed = error == DosError::None;
  const DosError closed = Dos().Close(slot.handle);
  if (error == DosError::None) {
    error = closed;
  }
  if (!renamed) {
    Dos().Remove(slot.replacementName);
  }
  const std::string fileName = slot.fileName;
  Free(slot);
  if (error != DosError::None) {
    Raise(error, place::kClose, fileName);
  }
}

void FileChannels::Close(int channel) {
  Channel& slot = OpenChannel(channel, place::kClose);
  if (slot.mode == FileMode::Replace) {
    CloseReplacement(slot);
    return;
  }
  const DosError closed = Dos().Close(slot.handle);
  const std::string fileName = slot.fileName;
  Free(slot);
  if (closed != DosError::None) {
    Raise(closed, place::kClose, fileName);
  }
}

void FileChannels::CloseAll() {
  if (openCount_ == 0) {
    return;
  }
  for (Channel& slot : channels_) {
    if (slot.inUse) {
      Release(slot);
    }
  }
}

std::size_t FileChannels::Read(int channel, std::uint8_t* buffer, std::size_t size) {
  Channel& slot = OpenChannel(channel, place::kRead);
  if (slot.mode != FileMode::Input && slot.mode != FileMode::Binary) {
    Raise(ErrorCode::BadFileMode, place::kRead, slot.fileName);
  }
  const DosCountResult got = Dos().Read(slot.handle, buffer, size);
  if (got.error != DosError::None) {
    Raise(got.error, place::kRead, slot.fileName);
  }
  return got.count;
}

void FileChannels::Write(int channel, std::string_view bytes) {
  Channel& slot = OpenChannel(channel, place::kWrite);
  if (slot.mode == FileMode::Input) {
    Raise(ErrorCode::BadFileMode, place::kWrite, slot.fileName);
  }
  const DosCountResult put = Dos().Write(slot.handle, bytes);
  slot.written += static_cast<std::int64_t>(put.count);
  if (put.error != DosError::None) {
    FailWrite(slot, put.error, place::kWrite);
  }
  if (put.count < bytes.size()) {
    FailWrite(slot, DosError::DiskFull, place::kWrite);
  }
}

void FileChannels::Truncate(int channel, std::int64_t length) {
  Channel& slot = OpenChannel(channel, place::kTruncate);
  if (slot.mode == FileMode::Input) {
    Raise(ErrorCode::BadFileMode, place::kTruncate, slot.fileName);
  }
  const DosError error = Dos().Truncate(slot.handle, length);
  if (error != DosError::None) {
    FailWrite(slot, error, place::kTruncate);
  }
}

void FileChannels::Seek(int channel, std::int64_t offset) {
  Channel& slot = OpenChannel(channel, place::kSeek);
  if (offset < 0) {
    Raise(ErrorCode::BadRecordNumber, place::kSeek, slot.fileName);
  }
  const DosOffsetResult moved = Dos().Seek(slot.handle, offset);
  if (moved.error != DosError::None) {
    Raise(moved.error, place::kSeek, slot.fileName);
  }
}

std::int64_t FileChannels::Length(int channel) {
  Channel& slot = OpenChannel(channel, place::kLength);
  const DosOffsetResult length = Dos().Length(slot.handle);
  if (length.error != DosError::None) {
    Raise(length.error, place::kLength, slot.fileName);
  }
  return length.offset;
}

} // namespace gh
