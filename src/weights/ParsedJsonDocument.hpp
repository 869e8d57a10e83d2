#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel {

// A JSON document together with the first key that occurs twice in one object. nlohmann keeps
// the last of repeated keys without a word, which would let a weight file name one tensor or
// shard twice and have the reader silently take either; readers refuse such files instead.
struct ParsedJsonDocument {
    nlohmann::json value;
    // The object keys leading to the first repeated key, that key last; empty when all keys are
    // unique. Array positions on the way are not recorded.
    std::vector<std::string> firstRepeatedKeyPath;

    // Throws JsonDecodingError (invalidSyntax) exactly as json::parseJson does.
    static ParsedJsonDocument parse(std::string_view text);
};

}  // namespace zandrel
