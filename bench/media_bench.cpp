// Media figures against the reference programs in the same run, as best-of-N wall times:
//   frames: every frame of a 10 s 1080p H.264 clip to PNG files, against
//           `ffmpeg -i in.mp4 frame_%05d.png`;
//   audio:  10 minutes of 44.1 kHz stereo FLAC decoded, resampled to 16 kHz mono and written as
//           WAV, against `sox in.flac -r 16000 -c 1 out.wav`.
// Fixtures are made with ffmpeg (lavfi) and sox in a temporary folder that is removed at the end.
// Usage: zandrel_media_bench [repetitions]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/MediaAudioIO.hpp"
#include "media/MediaVideoIO.hpp"
#include "platform/BoundedProcessRunner.hpp"

namespace {

namespace fs = std::filesystem;

void run(const std::string& program, const std::vector<std::string>& arguments) {
    zandrel::BoundedProcessRunner::RunParameters parameters;
    parameters.executable = fs::path("/usr/bin") / program;
    parameters.arguments = arguments;
    parameters.timeoutSeconds = 1800;
    parameters.outputLimitBytes = 1 << 16;
    const auto result = zandrel::BoundedProcessRunner::run(parameters);
    if (result.terminationStatus != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.c_str(), result.standardError.text.c_str());
        std::exit(1);
    }
}

double bestSeconds(int repetitions, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e300;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void report(const char* name, double ours, double reference, const char* referenceName) {
    std::printf("%-8s zandrel %7.3f s   %-7s %7.3f s   ratio (zandrel / %s) %.2f\n", name, ours,
                referenceName, reference, referenceName, ours / reference);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path folder = fs::temp_directory_path() / ("zandrel-media-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    const fs::path clip = folder / "in.mp4";
    run("ffmpeg",
        {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
         "-c:v", "libx264", "-pix_fmt", "yuv420p", "file:" + clip.string()});
    const fs::path frames = folder / "frames";
    const auto freshFrames = [&] {
        fs::remove_all(frames);
        fs::create_directories(frames);
    };
    const double ourFrames =
        bestSeconds(repetitions, freshFrames, [&] { zandrel::MediaVideoIO::extractFrames(clip, frames); });
    const double ffmpegFrames = bestSeconds(repetitions, freshFrames, [&] {
        run("ffmpeg",
            {"-nostdin", "-v", "error", "-i", "file:" + clip.string(), (frames / "frame_%05d.png").string()});
    });

    const fs::path flac = folder / "in.flac";
    run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", flac.string(), "synth", "600", "pinknoise", "vol",
                "0.3"});
    const fs::path wav = folder / "out.wav";
    const auto nothing = [] {};
    const double ourAudio = bestSeconds(repetitions, nothing, [&] {
        const zandrel::MediaAudioBuffer audio = zandrel::MediaAudioIO::decode(flac, 16000, 1);
        zandrel::MediaAudioIO::writeFloatWAV(audio.samples, audio.sampleRate, audio.channelCount, wav);
    });
    const double soxAudio = bestSeconds(repetitions, nothing, [&] {
        run("sox", {flac.string(), "-r", "16000", "-c", "1", wav.string()});
    });

    std::printf("best of %d runs\n", repetitions);
    report("frames", ourFrames, ffmpegFrames, "ffmpeg");
    report("audio", ourAudio, soxAudio, "sox");
    fs::remove_all(folder);
    return 0;
}
