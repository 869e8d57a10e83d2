#pragma once

#include <string>

#include "platform/Error.hpp"

namespace zandrel {

enum class MediaDocumentErrorCase { oversized, unreadable, encrypted, unsupported };

// Why a document attachment could not be read; `what()` is the text the user sees.
class MediaDocumentError : public CaseError<MediaDocumentErrorCase> {
public:
    explicit MediaDocumentError(Case errorCase) : CaseError(errorCase, describe(errorCase)) {}

    bool operator==(const MediaDocumentError& other) const noexcept {
        return errorCase() == other.errorCase();
    }

    static std::string describe(Case errorCase) {
        switch (errorCase) {
            case Case::oversized:
                return "Document exceeds the local limit: 20 MiB input, 100 pages, or 64 Mi pixels/64 MiB "
                       "rendered "
                       "pages.";
            case Case::unreadable:
                return "Document is unreadable or has no extractable text; use a vision-qualified document "
                       "adapter.";
            case Case::encrypted:
                return "Encrypted PDF documents are not supported.";
            case Case::unsupported:
                return "PDF extraction requires macOS PDFKit.";
        }
        return {};
    }
};

}  // namespace zandrel
