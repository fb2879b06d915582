// A scratch folder for one test: a fresh folder with a random name under the
// system's temporary folder, the working folder while it lives (the system
// works on fixed file names in the working folder, so no two tests may
// share one), removed with all it holds at its end. Written with the
// standard library alone, so the Windows unit binary uses the same.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

class scratch_folder {
  public:
    scratch_folder() : old_(std::filesystem::current_path()) {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // The clock is mixed in for a random device that gives the same
        // numbers in every process; a name that is taken is drawn again.
        std::random_device device;
        std::mt19937_64 random((std::uint64_t{device()} << 32) ^ device() ^
                               static_cast<std::uint64_t>(
                                   std::chrono::steady_clock::now().time_since_epoch().count()));
        constexpr int tries = 100;
        for (int i = 0; i < tries && path_.empty(); ++i) {
            const std::filesystem::path drawn = base / ("hotel-test-" + hex(random()));
            if (std::filesystem::create_directory(drawn)) {
                path_ = drawn;
            }
        }
        if (path_.empty()) {
            throw std::runtime_error("no free name for a scratch folder in " + base.string());
        }
        std::filesystem::current_path(path_);
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    static std::string hex(std::uint64_t n) {
        std::string digits(16, '0');
        for (char& d : digits) {
            d = "0123456789abcdef"[n >> 60];
            n <<= 4;
        }
        return digits;
    }

    std::filesystem::path old_;
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
