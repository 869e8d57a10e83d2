#include <ATen/ATen.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "tensor/AffineQuantization.hpp"
#include "tensor/ComputeDeviceCapabilities.hpp"
#include "tensor/M5NativeArrayBuffer.hpp"
#include "tensor/M5NativeError.hpp"
#include "tensor/M5NativeFFN.hpp"
#include "tensor/M5NativeGDNRepair.hpp"
#include "tensor/M5NativeGroupSums.hpp"
#include "tensor/M5NativeHazards.hpp"
#include "tensor/M5NativeProjection.hpp"
#include "tensor/M5NativeRMSNorm.hpp"
#include "tensor/M5NativeSmallProjection.hpp"
#include "tensor/M5NativeTopK.hpp"
#include "tensor/NativeDeviceFakes.hpp"

namespace zandrel {
namespace {

using Access = M5NativeHazards::Access;
using Kind = fakes::RecordingEncoder::Event::Kind;
using fakes::HostBuffer;

template <typename Function>
void expectNativeError(M5NativeErrorCase expected, Function&& function) {
    try {
        function();
        ADD_FAILURE() << "no M5NativeError";
    } catch (const M5NativeError& error) {
        EXPECT_EQ(error.errorCase(), expected) << error.what();
    }
}

// A projection record whose loaded weight has `rows` × `words` and whose device views are tiny: the
// encode operations read only shapes and bindings.
M5NativeFFN::Projection projectionRecord(std::int64_t rows, std::int64_t words, bool groupPacked = true) {
    auto storage = std::make_shared<HostBuffer>(64);
    M5TiledAffineQ4::Weights owner;
    owner.originalWeight = at::empty({rows, words}, at::kInt);
    owner.groupAffineLayout = groupPacked;
    return {owner, M5NativeArrayBuffer(storage, 0, {4}, DType::uint32),
            M5NativeArrayBuffer(storage, 16, {4}, DType::bfloat16),
            M5NativeArrayBuffer(storage, 32, {4}, DType::bfloat16)};
}

TEST(M5NativeHazardsTest, BarriersNameExactlyTheBuffersWhosePendingAccessesConflict) {
    struct Case {
        const char* name;
        bool firstWrites;
        std::int64_t firstOffset;
        bool secondWrites;
        std::int64_t secondOffset;
        bool barrier;
    };
    const Case cases[] = {
        {"read after read", false, 0, false, 0, false},
        {"read after write", true, 0, false, 32, true},
        {"write after read", false, 0, true, 32, true},
        {"write after write", true, 0, true, 0, true},
        {"disjoint write then read", true, 0, false, 64, false},
    };
    for (const Case& c : cases) {
        HostBuffer target(128);
        HostBuffer other(128);
        fakes::RecordingEncoder encoder;
        M5NativeHazards hazards;
        const auto accessList = [](bool writes, const Access& access) {
            return writes ? std::pair{std::vector<Access>{}, std::vector<Access>{access}}
                          : std::pair{std::vector<Access>{access}, std::vector<Access>{}};
        };
        const auto [firstReads, firstWrites] = accessList(c.firstWrites, Access(target, c.firstOffset, 64));
        hazards.prepare(encoder, firstReads, firstWrites);
        hazards.prepare(encoder, {Access(other)}, {});
        const auto [secondReads, secondWrites] =
            accessList(c.secondWrites, Access(target, c.secondOffset, 64));
        std::vector<Access> reads = secondReads;
        reads.emplace_back(other);
        hazards.prepare(encoder, reads, secondWrites);
        if (c.barrier) {
            ASSERT_EQ(encoder.events.size(), 1U) << c.name;
            EXPECT_EQ(encoder.events[0].resources, std::vector<const M5NativeBuffer*>{&target}) << c.name;
            const std::vector<M5NativeHazards::Pending> expected{
                {{c.secondOffset, c.secondOffset + 64}, c.secondWrites}};
            EXPECT_EQ(hazards.pending(target), expected) << c.name;
        } else {
            EXPECT_TRUE(encoder.events.empty()) << c.name;
            EXPECT_EQ(hazards.pending(target).size(), 2U) << c.name;
        }
        EXPECT_EQ(hazards.pending(other).size(), 2U) << c.name;
    }
}

TEST(M5NativeHazardsTest, ADispatchIsNotCheckedAgainstItselfAndEachBufferIsNamedOnce) {
    HostBuffer a(256);
    HostBuffer b(256);
    fakes::RecordingEncoder encoder;
    M5NativeHazards hazards;
    hazards.prepare(encoder, {Access(a, 0, 128)}, {Access(a, 64, 128)});
    EXPECT_TRUE(encoder.events.empty());
    hazards.prepare(encoder, {}, {Access(b)});
    hazards.prepare(encoder, {Access(b, 0, 16), Access(a), Access(b, 32, 16)}, {Access(a, 0, 8)});
    ASSERT_EQ(encoder.sequence(), "b");
    EXPECT_EQ(encoder.events[0].resources, (std::vector<const M5NativeBuffer*>{&b, &a}));
    // Every record of a cleared buffer goes, not only the overlapping ones.
    EXPECT_EQ(hazards.pending(a).size(), 2U);
    EXPECT_EQ(hazards.pending(b).size(), 2U);

    EXPECT_EQ(Access(a, 100).range, (M5NativeHazards::Range{100, 256}));
    EXPECT_THROW(Access(a, 10, 0), std::invalid_argument);
    EXPECT_THROW(Access(a, 200, 100), std::invalid_argument);
    EXPECT_THROW(Access(a, -1, 4), std::invalid_argument);

    fakes::RecordingEncoder untracked;
    M5NativeHazards::encode(untracked, nullptr, M5NativeDispatch{}, {Access(a)}, {Access(a)});
    EXPECT_EQ(untracked.sequence(), "dB");
}

TEST(M5NativeArrayBufferTest, ViewsCheckTheirRegionAndAliasArraysOnWholePages) {
    auto buffer = std::make_shared<HostBuffer>(64);
    const M5NativeArrayBuffer view(buffer, 16, {2, 3, 4}, DType::bfloat16);
    EXPECT_EQ(view.strides(), (std::vector<std::int64_t>{12, 4, 1}));
    EXPECT_THROW(M5NativeArrayBuffer(buffer, 24, {2, 3, 4}, DType::bfloat16), std::invalid_argument);
    EXPECT_THROW(M5NativeArrayBuffer(buffer, 0, {0, 4}, DType::bfloat16), std::invalid_argument);
    EXPECT_THROW(M5NativeArrayBuffer(buffer, -2, {4}, DType::bfloat16), std::invalid_argument);
    EXPECT_THROW(M5NativeArrayBuffer(buffer, 0, {std::int64_t{1} << 62, 4}, DType::float32),
                 std::invalid_argument);

    const auto region = M5NativeArrayBuffer::noCopyRegion(4096 * 3 + 100, {10, 20}, {40, 1}, 4, 4096);
    EXPECT_EQ(region, (M5NativeArrayBuffer::Region{4096 * 3, 100, 4096}));
    // (9·40 + 19 + 1) elements of 4 bytes from 4000 end at 5520: two pages.
    EXPECT_EQ(M5NativeArrayBuffer::noCopyRegion(4000, {10, 20}, {40, 1}, 4, 4096).length, 8192);

    fakes::HostDevice device;
    const at::Tensor base = at::arange(4096, at::kInt);
    at::Tensor array = base.slice(0, 5, 5 + 300).view({10, 30});
    const auto address = reinterpret_cast<std::uintptr_t>(array.data_ptr());
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    {
        const M5NativeArrayBuffer aliased(array, DType::uint32, device);
        EXPECT_EQ(aliased.offset(), static_cast<std::int64_t>(address % page));
        EXPECT_EQ(aliased.buffer()->length() % static_cast<std::int64_t>(page), 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(device.made.back()->base()) + aliased.offset(), address);
        EXPECT_EQ(aliased.strides(), (std::vector<std::int64_t>{30, 1}));
        array.reset();
        std::int32_t first = 0;
        std::memcpy(&first, aliased.buffer()->contents() + aliased.offset(), 4);
        EXPECT_EQ(first, 5);
        device.made.clear();
    }
    EXPECT_THROW(M5NativeArrayBuffer(base, DType::float32, device), std::invalid_argument);
    device.refuse = true;
    expectNativeError(M5NativeErrorCase::bufferView,
                      [&] { M5NativeArrayBuffer(base, DType::int32, device); });
}

TEST(M5NativeFFNTest, LibraryOptionsFollowTheSystemVersionAndKeepSafeMath) {
    ComputeDeviceCapabilities device;
    device.osMajorVersion = 26;
    EXPECT_EQ(M5NativeFFN::libraryOptions(device), (M5NativeLibraryOptions{4, 0, true}));
    device.osMajorVersion = 27;
    EXPECT_EQ(M5NativeFFN::libraryOptions(device), (M5NativeLibraryOptions{4, 1, true}));
    EXPECT_EQ(M5NativeRMSNorm::libraryOptions(), (M5NativeLibraryOptions{4, 0, true}));
}

TEST(M5NativeFFNTest, WeightsWorkspaceAndFailures) {
    expectNativeError(M5NativeErrorCase::incompatibleWeights, [] {
        M5NativeFFN::Weights::make(projectionRecord(14336, 640), projectionRecord(17408, 640),
                                   projectionRecord(5120, 2176));
    });
    EXPECT_NO_THROW(M5NativeFFN::Weights::make(projectionRecord(17408, 640), projectionRecord(17408, 640),
                                               projectionRecord(5120, 2176)));
    fakes::HostDevice device;
    M5TiledAffineQ4::Weights tiled;
    tiled.groupAffineLayout = false;
    expectNativeError(M5NativeErrorCase::incompatibleWeights,
                      [&] { M5NativeFFN::Projection::make(tiled, device); });

    const auto workspace = M5NativeFFN::Workspace::make(device, true, 32);
    EXPECT_EQ(workspace.inputSums->length(), 32 * 320);
    EXPECT_EQ(workspace.gateUp->length(), 32 * 69632);
    EXPECT_EQ(workspace.activated->length(), 32 * 34816);
    EXPECT_EQ(workspace.activationSums->length(), 32 * 1088);
    EXPECT_TRUE(device.made.back()->untracked);
    EXPECT_EQ(device.made.back()->storage, M5NativeStorage::privateStorage);
    EXPECT_THROW(M5NativeFFN::Workspace::make(device, false, 24), std::invalid_argument);
    device.refuse = true;
    expectNativeError(M5NativeErrorCase::allocation, [&] { M5NativeFFN::Workspace::make(device); });
}

TEST(M5NativeFFNTest, FiveRowsRunInOneBankOfSixteenAndStagesFollowTheirTable) {
    fakes::HostDevice device;
    const auto weights = M5NativeFFN::Weights::make(
        projectionRecord(17408, 640), projectionRecord(17408, 640), projectionRecord(5120, 2176));
    const auto workspace = M5NativeFFN::Workspace::make(device);
    HostBuffer input(6 * 10240);
    HostBuffer output(16 * 10240);

    fakes::RecordingEncoder plain;
    M5NativeFFN().encode(plain, input, output, weights, workspace, 5, M5NativeFFN::InputSums::compute, 10240);
    EXPECT_EQ(plain.sequence(), "dBdBdBdBdB");
    const auto stages = plain.dispatches();
    ASSERT_EQ(stages.size(), 5U);
    EXPECT_EQ(stages[0].function, "pelio_native_ffn_input_sums");
    EXPECT_EQ(stages[0].grid, (std::array<std::int64_t, 3>{80 * 16, 1, 1}));
    EXPECT_EQ(stages[0].buffers[0], (M5NativeDispatch::BufferBinding{0, &input, 10240}));
    EXPECT_EQ(stages[0].values[0], (M5NativeDispatch::ValueBinding{2, {5}}));
    EXPECT_EQ(stages[1].grid, (std::array<std::int64_t, 3>{1088, 1, 1}));
    EXPECT_EQ(stages[1].threadgroup[0], 64);
    EXPECT_EQ(stages[2].function, "pelio_native_ffn_activation");
    EXPECT_EQ(stages[2].grid[0], 5 * 17408);
    EXPECT_EQ(stages[3].function, "pelio_native_ffn_activation_sums");
    EXPECT_EQ(stages[3].grid[0], 272 * 16);
    EXPECT_EQ(stages[4].function, "pelio_native_ffn_down");
    EXPECT_EQ(stages[4].grid, (std::array<std::int64_t, 3>{160, 1, 1}));
    EXPECT_EQ(stages[4].threadgroup[0], 128);
    EXPECT_EQ(stages[4].buffers[0].buffer, stages[4].buffers[3].buffer);

    // The caller wrote the input sums: stage 1 is ordered after that write, and the fused activation
    // writes its sums itself.
    fakes::RecordingEncoder tracked;
    M5NativeHazards hazards;
    hazards.prepare(tracked, {}, {Access(*workspace.inputSums)});
    M5NativeFFN(true).encode(tracked, input, output, weights, workspace, 5, M5NativeFFN::InputSums::provided,
                             0, &hazards);
    EXPECT_EQ(tracked.sequence(), "bdbdbd");
    EXPECT_EQ(tracked.events[0].resources, std::vector<const M5NativeBuffer*>{workspace.inputSums.get()});
    const auto fused = tracked.dispatches();
    EXPECT_EQ(fused[0].function, "pelio_native_ffn_gate_up");
    EXPECT_EQ(fused[1].function, "pelio_native_ffn_activation_with_sums");
    EXPECT_EQ(fused[1].grid, (std::array<std::int64_t, 3>{272, 16, 1}));
    EXPECT_EQ(fused[2].function, "pelio_native_ffn_down");

    fakes::RecordingEncoder refused;
    EXPECT_THROW(M5NativeFFN().encode(refused, input, output, weights, workspace, 17), std::invalid_argument);
}

TEST(M5NativeProjectionTest, PartitionsNamesAndSkippedRows) {
    EXPECT_EQ(M5NativeProjection::defaultSplits(5120, 17408), 2);
    EXPECT_EQ(M5NativeProjection::defaultSplits(5120, 16384), 2);
    EXPECT_EQ(M5NativeProjection::defaultSplits(5120, 14336), 4);
    EXPECT_EQ(M5NativeProjection::defaultSplits(17408, 5120), 4);
    EXPECT_EQ(M5NativeProjection::defaultSplits(6144, 5120), 4);
    EXPECT_EQ(M5NativeProjection::defaultSplits(5120, 6144), 1);

    const M5NativeProjection head(5120, 248320, GroupAffineArithmetic::standard, std::nullopt,
                                  M5NativeProjection::SkippedRows{248064, 248320});
    EXPECT_EQ(head.function(), "pelio_native_affine_5120_248320");
    EXPECT_EQ(head.projectedSize(), 248064);
    EXPECT_EQ(head.weightRow(248063), 248063);
    const M5NativeProjection front(5120, 248320, GroupAffineArithmetic::standard, std::nullopt,
                                   M5NativeProjection::SkippedRows{0, 32});
    EXPECT_EQ(front.weightRow(0), 32);
    EXPECT_EQ(front.weightRow(100), 132);

    const auto invalid = [](std::int64_t in, std::int64_t out, std::optional<std::int64_t> splits,
                            std::optional<M5NativeProjection::SkippedRows> skipped) {
        EXPECT_THROW(M5NativeProjection(in, out, GroupAffineArithmetic::standard, splits, skipped),
                     std::invalid_argument)
            << in << " → " << out;
    };
    invalid(5120, 1024, std::nullopt, M5NativeProjection::SkippedRows{16, 64});
    invalid(5120, 1024, std::nullopt, M5NativeProjection::SkippedRows{0, 1024});
    invalid(5120, 1024, 3, std::nullopt);
    invalid(1024, 1024, 4, std::nullopt);
    invalid(1000, 1024, std::nullopt, std::nullopt);
    invalid(5120, 1000, std::nullopt, std::nullopt);
}

TEST(M5NativeProjectionTest, EncodeDispatchesBanksOfSixteenRowsAndDeclaresItsRanges) {
    const M5NativeProjection projection(5120, 6144, GroupAffineArithmetic::compensated, 2,
                                        M5NativeProjection::SkippedRows{64, 128});
    const auto weights = projectionRecord(6144, 640);
    HostBuffer input(20 * 10240);
    HostBuffer sums(80 * 32 * 4);
    HostBuffer output(32 * 6080 * 2);
    fakes::RecordingEncoder encoder;
    M5NativeHazards hazards;
    hazards.prepare(encoder, {}, {Access(output, 0, 2)});
    projection.encode(encoder, input, sums, output, weights, 17, 0, 0, &hazards);
    EXPECT_EQ(encoder.sequence(), "bd");
    const M5NativeDispatch dispatch = encoder.dispatches()[0];
    EXPECT_EQ(dispatch.grid, (std::array<std::int64_t, 3>{6080 / 32, 2, 1}));
    EXPECT_EQ(dispatch.threadgroup[0], 64);
    EXPECT_EQ(hazards.pending(output), (std::vector<M5NativeHazards::Pending>{{{0, 32 * 6080 * 2}, true}}));
    EXPECT_EQ(hazards.pending(input), (std::vector<M5NativeHazards::Pending>{{{0, 17 * 10240}, false}}));
    HostBuffer shortOutput(17 * 6080 * 2);
    EXPECT_THROW(projection.encode(encoder, input, sums, shortOutput, weights, 17), std::invalid_argument);
    EXPECT_THROW(projection.encode(encoder, input, sums, output, projectionRecord(6080, 640), 1),
                 std::invalid_argument);

    const M5NativeGroupSums groupSums(5120);
    EXPECT_EQ(groupSums.function(), "pelio_native_group_sums_5120");
    fakes::RecordingEncoder sumsEncoder;
    groupSums.encode(sumsEncoder, input, sums, 16, 10240);
    EXPECT_EQ(sumsEncoder.sequence(), "dB");
    EXPECT_EQ(sumsEncoder.dispatches()[0].grid[0], 80 * 16);
    EXPECT_THROW(groupSums.encode(sumsEncoder, input, sums, 17), std::invalid_argument);
    EXPECT_THROW(M5NativeGroupSums(100), std::invalid_argument);
}

QuantizedWeights randomWeights(std::int64_t n, std::int64_t k) {
    return quantize((at::randn({n, k}) * 0.05).to(at::kBFloat16), 64, 4);
}

TEST(M5NativeSmallProjectionTest, SetUpPaddingColumnsAndPrecomputedSums) {
    at::manual_seed(3);
    fakes::HostDevice device;
    const QuantizedWeights narrow = randomWeights(256, 512);
    const auto weights =
        M5NativeSmallProjection::Weights::make(narrow.weight, narrow.scales, narrow.biases, device);
    EXPECT_EQ(weights.inputSize, 512);
    EXPECT_EQ(weights.codes.dtype(), DType::uint32);
    const M5NativeSmallProjection projection(device, 512, 256);
    EXPECT_EQ(projection.rowsPerGroup(), 2);
    EXPECT_EQ(projection.function(), "pelio_native_scalar_512_256");
    EXPECT_EQ(projection.biasSumsBuffer(), nullptr);
    // Three rows are computed as four, so the buffers must hold four.
    HostBuffer input(4 * 512 * 2);
    HostBuffer output(4 * 256 * 2);
    HostBuffer threeRows(3 * 256 * 2);
    fakes::RecordingEncoder encoder;
    EXPECT_THROW(projection.encode(encoder, input, threeRows, weights, 3), std::invalid_argument);
    projection.encode(encoder, input, output, weights, 3);
    EXPECT_EQ(encoder.sequence(), "dB");
    EXPECT_EQ(encoder.dispatches()[0].grid, (std::array<std::int64_t, 3>{2, 32, 1}));
    EXPECT_THROW(projection.encode(encoder, input, output, weights, 1, 4), std::invalid_argument);
    EXPECT_THROW(projection.encode(encoder, input, output, weights, 1, 0, 0, true), std::invalid_argument);

    const QuantizedWeights wide = randomWeights(512, 1024);
    const auto wideWeights =
        M5NativeSmallProjection::Weights::make(wide.weight, wide.scales, wide.biases, device);
    const M5NativeSmallProjection precomputed(device, 1024, 512, 4, true);
    EXPECT_EQ(precomputed.rowsPerGroup(), 4);
    ASSERT_NE(precomputed.biasSumsBuffer(), nullptr);
    EXPECT_EQ(precomputed.biasSumsBuffer()->length(), 4096);
    HostBuffer wideInput(8 * 1024 * 2);
    HostBuffer wideOutput(8 * 512 * 2);
    fakes::RecordingEncoder tracked;
    M5NativeHazards hazards;
    precomputed.encode(tracked, wideInput, wideOutput, wideWeights, 5, 0, 0, false, 64, &hazards);
    EXPECT_EQ(tracked.sequence(), "dbd");
    const auto dispatches = tracked.dispatches();
    EXPECT_EQ(dispatches[0].function, "pelio_native_qmv_bias_sums");
    EXPECT_EQ(dispatches[0].grid[0], 2 * 64);
    EXPECT_EQ(dispatches[1].grid, (std::array<std::int64_t, 3>{2, 4, 1}));
    EXPECT_EQ(dispatches[1].buffers.back(),
              (M5NativeDispatch::BufferBinding{5, precomputed.biasSumsBuffer().get(), 0}));
    EXPECT_THROW(precomputed.encode(tracked, wideInput, wideOutput, wideWeights, 1, 0, 0, false, 40),
                 std::invalid_argument);
    fakes::RecordingEncoder prepared;
    precomputed.encode(prepared, wideInput, wideOutput, wideWeights, 4, 0, 0, true);
    EXPECT_EQ(prepared.sequence(), "dB");

    EXPECT_THROW(M5NativeSmallProjection(device, 1024, 256, 2, true), std::invalid_argument);
    EXPECT_THROW(M5NativeSmallProjection(device, 1000, 256), std::invalid_argument);
    device.refuse = true;
    expectNativeError(M5NativeErrorCase::allocation,
                      [&] { M5NativeSmallProjection(device, 1024, 512, 2, true); });
    device.refuse = false;
    const QuantizedWeights uneven = randomWeights(64, 256);
    expectNativeError(M5NativeErrorCase::incompatibleWeights, [&] {
        M5NativeSmallProjection::Weights::make(uneven.weight, uneven.scales, uneven.biases, device);
    });
}

TEST(M5NativeSmallProjectionTest, SerialProductMatchesTheReferenceAndIsTheSameForEveryRowCount) {
    at::manual_seed(4);
    const QuantizedWeights weights = randomWeights(64, 1024);
    const at::Tensor x = at::randn({3, 1024}).to(at::kBFloat16);
    const at::Tensor serial =
        M5NativeSmallProjection::serialProduct(x, weights.weight, weights.scales, weights.biases);
    const at::Tensor reference =
        quantizedMatmulReference(x.to(at::kFloat), weights.weight, weights.scales.to(at::kFloat),
                                 weights.biases.to(at::kFloat), 64, 4);
    EXPECT_TRUE(at::allclose(serial, reference.to(at::kFloat), 1e-3, 1e-3));
    const at::Tensor alone = M5NativeSmallProjection::serialProduct(x.slice(0, 1, 2), weights.weight,
                                                                    weights.scales, weights.biases);
    EXPECT_TRUE(at::equal(alone, serial.slice(0, 1, 2)));

    const at::Tensor values = at::arange(5 * 32, at::kFloat).reshape({5, 32}).to(at::kBFloat16);
    const at::Tensor sums = M5NativeSmallProjection::rowQuadSums(values);
    EXPECT_EQ(sums.sizes(), (at::IntArrayRef{2, 2, 4}));
    // Row 4 (quad 1, lane 0), chunk 1: 144 + ... + 159.
    EXPECT_EQ(sums[1][1][0].item<float>(), 2424.0F);
    EXPECT_EQ(sums[1][1][1].item<float>(), 0.0F);
    EXPECT_EQ(sums[0][0][2].item<float>(), 64.0F * 16 + 120.0F);
}

TEST(M5NativeGDNRepairTest, MidpointFlagsFollowTheirMargins) {
    EXPECT_TRUE(M5NativeGDNRepair::flagged(1.00390625F, false));
    EXPECT_TRUE(M5NativeGDNRepair::flagged(-1.00390625F, true));
    EXPECT_FALSE(M5NativeGDNRepair::flagged(1.0F, false));
    at::manual_seed(6);
    const at::Tensor tiny = at::rand({4096}) * 0.00390625F;
    const at::Tensor tinier = at::rand({4096}) * 0.001953125F;
    for (std::int64_t i = 0; i < 4096; ++i) {
        EXPECT_TRUE(M5NativeGDNRepair::flagged(tiny[i].item<float>(), false));
        EXPECT_TRUE(M5NativeGDNRepair::flagged(tinier[i].item<float>(), true));
    }
    EXPECT_TRUE(M5NativeGDNRepair::flagged(0.0F, true));
    const at::Tensor values = at::randn({16, 64 * 32}) * 4;
    const auto wide = M5NativeGDNRepair::candidateCells(values, false);
    const auto narrow = M5NativeGDNRepair::candidateCells(values, true);
    std::int64_t flaggedWide = 0;
    for (std::size_t block = 0; block < wide.counts.size(); ++block) {
        EXPECT_LE(narrow.counts[block], wide.counts[block]);
        EXPECT_EQ(wide.counts[block], wide.cells[block].size());
        EXPECT_TRUE(std::is_sorted(wide.cells[block].begin(), wide.cells[block].end()));
        flaggedWide += wide.counts[block];
    }
    EXPECT_GT(flaggedWide, 0);
    EXPECT_LT(flaggedWide, 16 * 64 * 32 / 10);
}

TEST(M5NativeGDNRepairTest, RepairTakesTheSerialValueOnlyForFlaggedCells) {
    at::Tensor fast = at::full({16, 64}, 2.5F);
    fast[3][37] = 1.00390625F;
    at::Tensor serial = fast.clone();
    serial[3][37] = std::nextafter(1.00390625F, 2.0F);
    serial[0][0] = 2.75F;
    const auto cells = M5NativeGDNRepair::candidateCells(fast, false);
    EXPECT_EQ(cells.counts, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(cells.cells[1], std::vector<std::uint16_t>{3 * 32 + 5});
    const at::Tensor repaired = M5NativeGDNRepair::repaired(fast, serial, false);
    EXPECT_EQ(repaired.scalar_type(), at::kBFloat16);
    // Rounded from the serial value, just above the midpoint: up, where the fast value ties to even.
    EXPECT_EQ(repaired[3][37].item<float>(), 1.0078125F);
    EXPECT_EQ(repaired[0][0].item<float>(), 2.5F);

    fakes::HostDevice device;
    const M5NativeGDNRepair repair(device, true);
    EXPECT_EQ(repair.counts()->length(), 2048);
    EXPECT_EQ(repair.cells()->length(), 524288);
    const QuantizedWeights weights = randomWeights(64, 512);
    const auto serialWeights =
        M5NativeSmallProjection::Weights::make(weights.weight, weights.scales, weights.biases, device);
    HostBuffer input(163840);
    HostBuffer sums(80 * 16 * 4);
    HostBuffer output(1024 + 524288);
    fakes::RecordingEncoder encoder;
    M5NativeHazards hazards;
    repair.encode(encoder, input, sums, output, 1024, serialWeights, projectionRecord(16384, 640), hazards);
    EXPECT_EQ(encoder.sequence(), "dbd");
    EXPECT_EQ(encoder.events[1].resources,
              (std::vector<const M5NativeBuffer*>{repair.counts().get(), repair.cells().get(), &output}));
    const auto dispatches = encoder.dispatches();
    EXPECT_EQ(dispatches[0].function, "pelio_gdn_candidates");
    EXPECT_EQ(dispatches[0].grid[0], 512);
    EXPECT_EQ(dispatches[1].function, "pelio_gdn_repair");
    EXPECT_EQ(dispatches[1].threadgroup[0], 256);
    EXPECT_THROW(repair.encode(encoder, input, sums, output, 2048, serialWeights,
                               projectionRecord(16384, 640), hazards),
                 std::invalid_argument);
    device.refuse = true;
    expectNativeError(M5NativeErrorCase::allocation, [&] { M5NativeGDNRepair{device}; });
}

TEST(M5NativeRMSNormTest, ReferenceNormalisesRowsAndWritesSumsForWholeBanks) {
    at::manual_seed(7);
    const at::Tensor x = at::randn({3, 5120}).to(at::kBFloat16);
    const at::Tensor residual = at::randn({3, 5120}).to(at::kBFloat16);
    const at::Tensor weight = (at::rand({5120}) + 0.5).to(at::kBFloat16);
    const M5NativeRMSNorm norm;
    const auto plain = norm.reference(x, std::nullopt, weight, 1e-6F);
    EXPECT_TRUE(at::equal(plain.combined, x));
    const at::Tensor values = x.to(at::kFloat);
    const at::Tensor expected =
        values * at::rsqrt(values.pow(2).mean(-1, true) + 1e-6) * weight.to(at::kFloat);
    EXPECT_TRUE(at::allclose(plain.normalized.to(at::kFloat), expected, 2e-2, 2e-2));
    ASSERT_EQ(plain.sums.sizes(), (at::IntArrayRef{80, 16}));
    EXPECT_TRUE(at::allclose(plain.sums.slice(1, 0, 3),
                             plain.normalized.to(at::kFloat).reshape({3, 80, 64}).sum(-1).t(), 1e-3, 1e-3));
    EXPECT_EQ(plain.sums.slice(1, 3).abs().sum().item<float>(), 0.0F);

    const auto summed = M5NativeRMSNorm(true).reference(x, residual, weight, 1e-6F);
    EXPECT_TRUE(at::equal(summed.combined, (values + residual.to(at::kFloat)).to(at::kBFloat16)));
    ASSERT_EQ(summed.sums.sizes(), (at::IntArrayRef{4, 320, 4}));
    EXPECT_TRUE(
        at::equal(summed.sums.slice(0, 0, 1), M5NativeSmallProjection::rowQuadSums(summed.normalized)));
    EXPECT_EQ(summed.sums.slice(0, 1).abs().sum().item<float>(), 0.0F);
    EXPECT_EQ(M5NativeRMSNorm(true).sourcePrefix(), "#define PELIO_QMV_SUMS 1\n");
}

TEST(M5NativeRMSNormTest, EncodeBindsTheInputForAMissingResidual) {
    HostBuffer input(3 * 10240 + 64);
    HostBuffer weight(10240);
    HostBuffer combined(3 * 10240);
    HostBuffer normalized(3 * 10240);
    HostBuffer sums(80 * 16 * 4);
    M5NativeRMSNorm::Buffers buffers{&input, nullptr, &weight, &combined, &normalized, &sums, 64, 0, 0, 0};
    fakes::RecordingEncoder encoder;
    M5NativeRMSNorm().encode(encoder, buffers, 3, 0.5F);
    EXPECT_EQ(encoder.sequence(), "dB");
    const M5NativeDispatch dispatch = encoder.dispatches()[0];
    EXPECT_EQ(dispatch.buffers[1], (M5NativeDispatch::BufferBinding{1, &input, 0}));
    EXPECT_EQ(dispatch.values[0].words, std::vector<std::uint32_t>{std::bit_cast<std::uint32_t>(0.5F)});
    EXPECT_EQ(dispatch.values[2].words, std::vector<std::uint32_t>{0});
    EXPECT_EQ(dispatch.grid[0], 16);
    EXPECT_EQ(dispatch.threadgroup[0], 1024);
    expectNativeError(M5NativeErrorCase::threadgroupGeometry,
                      [] { M5NativeRMSNorm::checkPipelineThreads(896); });
    EXPECT_NO_THROW(M5NativeRMSNorm::checkPipelineThreads(1024));
}

std::uint16_t bitsOf(float value) {
    return static_cast<at::BFloat16>(value).x;
}

TEST(M5NativeTopKTest, KeysOrderBFloat16ValuesAndZerosShareOne) {
    EXPECT_EQ(M5NativeTopK::key(bitsOf(0.0F)), M5NativeTopK::key(bitsOf(-0.0F)));
    const float ordered[] = {-3e38F, -2.0F, -1.0F, -1e-30F, 0.0F, 1e-30F, 0.5F, 1.0F, 3e38F};
    for (std::size_t i = 1; i < std::size(ordered); ++i) {
        EXPECT_LT(M5NativeTopK::key(bitsOf(ordered[i - 1])), M5NativeTopK::key(bitsOf(ordered[i])))
            << ordered[i];
    }
    EXPECT_EQ(M5NativeTopK::nonfiniteBit(bitsOf(std::numeric_limits<float>::quiet_NaN())),
              M5NativeTopK::sawNaN);
    EXPECT_EQ(M5NativeTopK::nonfiniteBit(bitsOf(-std::numeric_limits<float>::infinity())),
              M5NativeTopK::sawNegativeInfinity);
    EXPECT_EQ(M5NativeTopK::nonfiniteBit(bitsOf(3e38F)), 0U);
}

TEST(M5NativeTopKTest, SelectsTheSixteenBestWithLowerIdsFirstAndMapsTheGap) {
    const std::int64_t vocabulary = 151643 + 1000;
    at::Tensor logits = at::full({2, vocabulary}, -5.0F);
    for (std::int64_t i = 0; i < 16; ++i) {
        logits[0][1000 + 37 * i] = 1.0F + static_cast<float>(i % 4);
    }
    logits[1][151642] = 7.0F;
    logits[1][151650 - 26] = 9.0F;
    logits[1][151650] = 8.0F;
    const auto records =
        M5NativeTopK::reference(logits.to(at::kBFloat16), M5NativeTopK::TokenRange{151643, 151669});
    const auto selections = M5NativeTopK::readRecords(records.data(), 2);
    ASSERT_TRUE(selections);
    const auto& first = (*selections)[0];
    EXPECT_EQ(first.tokens[0], 1000 + 37 * 3);
    EXPECT_EQ(first.tokens[1], 1000 + 37 * 7);
    EXPECT_EQ(first.scores[0], 4.0F);
    EXPECT_EQ(first.scores[15], 1.0F);
    const auto& second = (*selections)[1];
    EXPECT_EQ(second.tokens[0], 151624);
    EXPECT_EQ(second.tokens[1], 151676);
    EXPECT_EQ(second.tokens[2], 151642);
    EXPECT_EQ(second.tokens[3], 0);
    EXPECT_EQ(second.scores[3], -5.0F);

    logits[1][20] = std::numeric_limits<float>::quiet_NaN();
    logits[1][21] = std::numeric_limits<float>::infinity();
    const auto poisoned = M5NativeTopK::reference(logits.to(at::kBFloat16));
    EXPECT_EQ(poisoned[M5NativeTopK::recordWords], M5NativeTopK::sawNaN | M5NativeTopK::sawPositiveInfinity);
    EXPECT_FALSE(M5NativeTopK::readRecords(poisoned.data(), 2));
    EXPECT_TRUE(M5NativeTopK::readRecords(poisoned.data(), 1));
}

TEST(M5NativeTopKTest, ParametersBuffersDispatchesAndRead) {
    EXPECT_EQ(M5NativeTopK::Parameters::make(3, 5000, std::nullopt).words(),
              (std::vector<std::uint32_t>{3, 5000, 16, 5000, 5000, 0}));
    EXPECT_EQ(M5NativeTopK::Parameters::make(1, 5000, M5NativeTopK::TokenRange{100, 126}).words(),
              (std::vector<std::uint32_t>{1, 5000, 16, 5000, 100, 26}));
    EXPECT_THROW(M5NativeTopK::Parameters::make(17, 5000, std::nullopt), std::invalid_argument);
    EXPECT_THROW(M5NativeTopK::Parameters::make(1, 4095, std::nullopt), std::invalid_argument);
    EXPECT_THROW(M5NativeTopK::Parameters::make(1, 5000, M5NativeTopK::TokenRange{5001, 5002}),
                 std::invalid_argument);

    fakes::HostDevice device;
    const M5NativeTopK topK(device);
    EXPECT_EQ(topK.partials()->length(), 34816);
    EXPECT_EQ(topK.output()->length(), 2176);
    HostBuffer logits(2 * 5000 * 2 + 2);
    fakes::RecordingEncoder encoder;
    topK.encode(encoder, logits, 2, 5000, 2);
    EXPECT_EQ(encoder.sequence(), "dBd");
    const auto dispatches = encoder.dispatches();
    EXPECT_EQ(dispatches[0].function, "tf_bf16_topk_span");
    EXPECT_EQ(dispatches[0].grid, (std::array<std::int64_t, 3>{16, 2, 1}));
    EXPECT_EQ(dispatches[1].function, "tf_bf16_topk_merge");
    EXPECT_EQ(dispatches[1].grid, (std::array<std::int64_t, 3>{2, 1, 1}));
    EXPECT_THROW(topK.encode(encoder, logits, 2, 5000, 1), std::invalid_argument);
    EXPECT_THROW(topK.encode(encoder, logits, 2, 5000, 4), std::invalid_argument);

    const auto records =
        M5NativeTopK::reference(at::arange(5000, at::kFloat).reshape({1, 5000}).to(at::kBFloat16));
    std::memcpy(topK.output()->contents(), records.data(), records.size() * 4);
    const auto read = topK.read(1);
    ASSERT_TRUE(read);
    // 4976 to 4999 all round to the bfloat16 value 4992; the lowest id ranks first.
    EXPECT_EQ((*read)[0].tokens[0], 4976);
    EXPECT_EQ((*read)[0].scores[0], 4992.0F);
    device.refuse = true;
    expectNativeError(M5NativeErrorCase::allocation, [&] { M5NativeTopK{device}; });
}

}  // namespace
}  // namespace zandrel
