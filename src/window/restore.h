#pragma once
// Puts a value back when the scope ends, however it ends.

#include <utility>

namespace tarvo {

template <typename T>
class Restore {
public:
    Restore(T& target, T value) : target_(target), kept_(std::move(target)) { target_ = std::move(value); }
    ~Restore() { target_ = std::move(kept_); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& target_;
    T kept_;
};

}  // namespace tarvo
