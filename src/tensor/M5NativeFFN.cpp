#include "tensor/M5NativeFFN.hpp"

#include <stdexcept>
#include <utility>

#include "tensor/M5NativeError.hpp"
#include "tensor/PortableQuantizedLinear.hpp"

namespace zandrel {
namespace {

constexpr std::int64_t kGroups = M5NativeFFN::hidden / 64;
constexpr std::int64_t kActivationGroups = M5NativeFFN::intermediate / 64;
constexpr std::int64_t kGateUpColumns = 2 * M5NativeFFN::intermediate;
constexpr std::int64_t kBytesPerInputRow = M5NativeFFN::hidden * 2;

bool loadedShapeIs(const M5NativeFFN::Projection& projection, std::int64_t rows, std::int64_t words) {
    const at::Tensor& weight = projection.owner.originalWeight;
    return weight.dim() == 2 && weight.size(0) == rows && weight.size(1) == words;
}

std::shared_ptr<M5NativeBuffer> allocateWorkspace(M5NativeDevice& device, std::int64_t length,
                                                  bool untracked) {
    return allocateNativeBuffer(device, length, M5NativeStorage::privateStorage, untracked,
                                "a feed-forward workspace");
}

M5NativeDispatch dispatchOf(std::string function, M5NativeDispatch::GridUnit unit,
                            std::array<std::int64_t, 3> grid, std::int64_t threadgroupWidth) {
    M5NativeDispatch dispatch;
    dispatch.function = std::move(function);
    dispatch.unit = unit;
    dispatch.grid = grid;
    dispatch.threadgroup = {threadgroupWidth, 1, 1};
    return dispatch;
}

}  // namespace

M5NativeFFN::Projection M5NativeFFN::Projection::make(const M5TiledAffineQ4::Weights& weights,
                                                      M5NativeDevice& device) {
    if (!weights.groupAffineLayout) {
        throw M5NativeError(M5NativeErrorCase::incompatibleWeights,
                            "the native projection needs weights in the group-packed layout");
    }
    return Projection{weights, M5NativeArrayBuffer(weights.codes, DType::uint32, device),
                      M5NativeArrayBuffer(weights.scales, DType::bfloat16, device),
                      M5NativeArrayBuffer(weights.biases, DType::bfloat16, device)};
}

M5NativeFFN::Weights M5NativeFFN::Weights::make(Projection gate, Projection up, Projection down) {
    if (!loadedShapeIs(gate, intermediate, hidden / 8) || !loadedShapeIs(up, intermediate, hidden / 8) ||
        !loadedShapeIs(down, hidden, intermediate / 8)) {
        throw M5NativeError(M5NativeErrorCase::incompatibleWeights,
                            "the native feed-forward block needs 5120 → 17408 → 5120 weights");
    }
    return Weights{std::move(gate), std::move(up), std::move(down)};
}

M5NativeFFN::Workspace M5NativeFFN::Workspace::make(M5NativeDevice& device, bool untracked,
                                                    std::int64_t rows) {
    if (rows < 16 || rows % 16 != 0) {
        throw std::invalid_argument("a native feed-forward workspace holds a positive multiple of 16 rows");
    }
    Workspace workspace;
    workspace.rows = rows;
    workspace.inputSums = allocateWorkspace(device, rows * inputSumsBytesPerRow, untracked);
    workspace.gateUp = allocateWorkspace(device, rows * gateUpBytesPerRow, untracked);
    workspace.activated = allocateWorkspace(device, rows * activatedBytesPerRow, untracked);
    workspace.activationSums = allocateWorkspace(device, rows * activationSumsBytesPerRow, untracked);
    return workspace;
}

std::vector<std::string> M5NativeFFN::pipelineFunctions() const {
    return {"pelio_native_ffn_input_sums", "pelio_native_ffn_gate_up",
            fuseActivationSums_ ? "pelio_native_ffn_activation_with_sums" : "pelio_native_ffn_activation",
            "pelio_native_ffn_activation_sums", "pelio_native_ffn_down"};
}

void M5NativeFFN::bindProjection(M5NativeDispatch& dispatch, int first, const Projection& projection) {
    dispatch.buffers.push_back({first, projection.codes.buffer().get(), projection.codes.offset()});
    dispatch.buffers.push_back({first + 1, projection.scales.buffer().get(), projection.scales.offset()});
    dispatch.buffers.push_back({first + 2, projection.biases.buffer().get(), projection.biases.offset()});
}

void M5NativeFFN::encode(M5NativeEncoder& encoder, const M5NativeBuffer& input, const M5NativeBuffer& output,
                         const Weights& weights, const Workspace& workspace, std::int64_t rows,
                         InputSums inputSums, std::int64_t inputOffset, M5NativeHazards* hazards) const {
    using Access = M5NativeHazards::Access;
    using Unit = M5NativeDispatch::GridUnit;
    const auto rowCount = nativeRowCount(2, rows);
    const std::int64_t bankRows = nativeBankRows(rows);
    if (bankRows > workspace.rows || inputOffset < 0 || output.length() < bankRows * kBytesPerInputRow) {
        throw std::invalid_argument("the native feed-forward buffers do not hold the rows");
    }
    const Access inputRange(input, inputOffset, rows * kBytesPerInputRow);
    const std::vector<std::string> functions = pipelineFunctions();

    if (inputSums == InputSums::compute) {
        auto sums = dispatchOf(functions[0], Unit::threads, {kGroups * bankRows, 1, 1}, 256);
        sums.buffers = {{0, &input, inputOffset}, {1, workspace.inputSums.get(), 0}};
        sums.values = {rowCount};
        M5NativeHazards::encode(encoder, hazards, sums, {inputRange}, {Access(*workspace.inputSums)});
    }

    auto gateUp = dispatchOf(functions[1], Unit::threadgroups, {kGateUpColumns / 32, bankRows / 16, 1}, 64);
    bindProjection(gateUp, 0, weights.gate);
    bindProjection(gateUp, 3, weights.up);
    gateUp.buffers.push_back({6, &input, inputOffset});
    gateUp.buffers.push_back({7, workspace.inputSums.get(), 0});
    gateUp.buffers.push_back({8, workspace.gateUp.get(), 0});
    gateUp.values = {nativeRowCount(9, rows)};
    M5NativeHazards::encode(encoder, hazards, gateUp, {inputRange, Access(*workspace.inputSums)},
                            {Access(*workspace.gateUp)});

    if (fuseActivationSums_) {
        auto activation = dispatchOf(functions[2], Unit::threadgroups, {kActivationGroups, bankRows, 1}, 64);
        activation.buffers = {{0, workspace.gateUp.get(), 0},
                              {1, workspace.activated.get(), 0},
                              {3, workspace.activationSums.get(), 0}};
        activation.values = {rowCount};
        M5NativeHazards::encode(encoder, hazards, activation, {Access(*workspace.gateUp)},
                                {Access(*workspace.activated), Access(*workspace.activationSums)});
    } else {
        auto activation = dispatchOf(functions[2], Unit::threads, {intermediate * rows, 1, 1}, 256);
        activation.buffers = {{0, workspace.gateUp.get(), 0}, {1, workspace.activated.get(), 0}};
        activation.values = {rowCount};
        M5NativeHazards::encode(encoder, hazards, activation, {Access(*workspace.gateUp)},
                                {Access(*workspace.activated)});

        auto sums = dispatchOf(functions[3], Unit::threads, {kActivationGroups * bankRows, 1, 1}, 256);
        sums.buffers = {{0, workspace.activated.get(), 0}, {1, workspace.activationSums.get(), 0}};
        sums.values = {rowCount};
        M5NativeHazards::encode(encoder, hazards, sums, {Access(*workspace.activated)},
                                {Access(*workspace.activationSums)});
    }

    auto down = dispatchOf(functions[4], Unit::threadgroups, {hidden / 32, bankRows / 16, 1}, 128);
    bindProjection(down, 0, weights.down);
    bindProjection(down, 3, weights.down);
    down.buffers.push_back({6, workspace.activated.get(), 0});
    down.buffers.push_back({7, workspace.activationSums.get(), 0});
    down.buffers.push_back({8, &output, 0});
    down.values = {nativeRowCount(9, rows)};
    M5NativeHazards::encode(encoder, hazards, down,
                            {Access(*workspace.activated), Access(*workspace.activationSums)},
                            {Access(output)});
}

std::optional<M5NativeFFN::Projection> nativeProjectionWeights(QuantizedLinear& linear,
                                                               M5NativeDevice& device,
                                                               QuantizedVerificationBackend backend) {
    if (!PortableQuantizedLinear::qualifiesForNativeProjection(linear, backend)) {
        return std::nullopt;
    }
    const auto prepared = static_cast<PortableQuantizedLinear&>(linear).preparedTiledWeights();
    if (!prepared) {
        return std::nullopt;
    }
    return M5NativeFFN::Projection::make(*prepared, device);
}

}  // namespace zandrel
