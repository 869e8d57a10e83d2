#pragma once

#include <filesystem>
#include <vector>

namespace zandrel {

// The files a Qwen Image 2.1 diffusers folder must hold before it loads.
struct QwenImage21Resources {
    std::filesystem::path rootURL;

    // The absent required files in list order, empty when complete; never throws. The text encoder
    // and the transformer are one weights file or an index with every shard it names; an index that
    // is there but does not decode, names no shard or names one outside its folder is the one
    // reported path.
    std::vector<std::filesystem::path> validate() const;
};

}  // namespace zandrel
