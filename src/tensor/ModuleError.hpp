#pragma once

#include "platform/Error.hpp"

namespace zandrel {

enum class ModuleErrorCase {
    // An update named parameters the module does not have.
    unusedParameters,
    // An update left parameters of the module unset.
    missingParameters,
    // An update gave a parameter a tensor of another shape.
    shapeMismatch,
    // An update gave a tensor where the module has a sub-module, or a nested tree where it has a
    // parameter.
    invalidValue,
    // A replacement named a path where there is no module.
    noSuchModule,
    // A replacement is not of the type the network reads at that path, or its parent cannot
    // rebind the child.
    incompatibleModule,
    // A dotted path with an empty component.
    invalidPath,
    // Dotted paths that make one name both a tensor and a tree, or name one tensor twice.
    conflictingPaths
};

// Failures of the module tree: updates, replacements and the dotted paths they use.
class ModuleError : public CaseError<ModuleErrorCase> {
public:
    using CaseError::CaseError;
};

}  // namespace zandrel
