#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files of a YuE 2 music folder: the language model with its tokenizer and, in "vae", the audio
// autoencoder.
struct YuE2Resources {
    std::filesystem::path rootURL;

    // The absent required files in check order, empty when complete; never throws.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
