#pragma once
// Values and sized byte runs appended to a buffer (a string, or anything with
// its append(bytes, size)) and read back in order, for records that one thread
// writes and another reads.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace shiver::byte_record {

template <class Buffer, class T>
    requires std::is_trivially_copyable_v<T>
void put(Buffer& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

/// The bytes' length in four bytes, then the bytes.
template <class Buffer>
void putSized(Buffer& out, std::string_view bytes) {
    put(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes.data(), bytes.size());
}

template <class T>
    requires std::is_trivially_copyable_v<T>
T take(const char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

inline std::string_view takeSized(const char*& at) {
    const auto size = take<uint32_t>(at);
    std::string_view bytes(at, size);
    at += size;
    return bytes;
}

}  // namespace shiver::byte_record
