// The peer benchmark: our renderer against Mesa's llvmpipe (OSMesa) on the same work.
// The saver runs on the headless host (1920 x 1080, Reflect + Tumble, the defaults
// otherwise) and every frame's culled triangles are taken from our renderer as it drew
// them: corners in target pixels with depth, texel coordinates and vertex shades. Then:
//   ours/draw     our ClothDraw of those frames again (depth cleared over the extent)
//   ours/frame    the saver's whole frame on the headless host
//   llvmpipe/N    the same triangles through OSMesa into a BGRA buffer of the frame's size:
//                 the extent cleared (scissored colour and depth), the flag's texture,
//                 Gouraud colour modulating it, the depth test, glFinish per frame
// with llvmpipe on one thread and on all of the machine's threads. llvmpipe reads
// LP_NUM_THREADS once, when its first context is made, so each thread count runs in a
// child process of this program (the same frames: the clock is scripted). It prints the
// medians and the ratios ours / llvmpipe. Built only where OSMesa is found.
#include <GL/gl.h>
#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "MOSAR/src/Cloth.h"
#include "MOSAR/src/Rndr.h"
#include "bench/BenchSaver.h"
#include "platform/posix/headless/HeadlessHost.h"
#include "saver/Saver.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int kWarmFrames = 120;
constexpr int kFrames = 240;

struct PeerCorner {
    float x, y, z;  // target pixel and depth
    float s, t;     // texture coordinates 0..1
    float light;    // vertex shade 0..1 of full scale
};

struct PeerFrame {
    Rect clear;                       // the grown extent the saver clears, in frame coordinates
    std::vector<PeerCorner> corners;  // three per triangle
};

struct PeerRun {
    int32_t box = 0;
    std::vector<PeerFrame> frames;
    std::vector<double> oursDraw, oursFrame;  // microseconds per frame
    const Bitmap* texture = nullptr;
};

// The saver's frames with what our renderer culled and drew in each.
bool RecordFrames(PeerRun* run, bool timeOurs) {
    if (!benchsaver::PrepareInstall(1, 4)) return false;
    static HeadlessHost host;
    HeadlessConfig config{};
    config.windowWidth = config.desktopWidth = kWidth;
    config.windowHeight = config.desktopHeight = kHeight;
    if (!HeadlessInit(&host, &config)) return false;
    host.now = 1000;
    if (!HeadlessCreateSaver(&host)) return false;
    const SaverState* s = SaverGet();
    run->box = s->boxSize;
    run->texture = s->cloth->model->textures[0];
    for (int i = 0; i < kWarmFrames; ++i) {
        host.now += 16;
        HeadlessStep(&host);
    }
    for (int f = 0; f < kFrames; ++f) {
        const Rect before = s->extent;
        host.now += 16;
        const auto t0 = std::chrono::steady_clock::now();
        HeadlessStep(&host);
        const auto t1 = std::chrono::steady_clock::now();
        PeerFrame frame;
        frame.clear = {std::max(0, before.left - 40), std::max(0, before.top - 40),
                       std::min(run->box - 1, before.right + 40),
                       std::min(run->box - 1, before.bottom + 40)};
        const RndrInfo info = RndrGetInfo();
        const Vec* view = RndrGetViewVertices();
        const Bitmap* texture = run->texture;
        for (int32_t i = 0; i < info.renderTriCount; ++i) {
            const ModelFace* face = info.renderTris[i];
            for (int c = 0; c < 3; ++c) {
                const Vec& v = view[face->v[c]];
                PeerCorner corner;
                corner.x = v.x;
                corner.y = v.y;
                corner.z = v.z;
                corner.s = static_cast<float>(face->uv[c][0] / 4096.0 / texture->width);
                corner.t = static_cast<float>(face->uv[c][1] / 4096.0 / texture->height);
                corner.light = static_cast<float>(info.vertexShades[face->n[c]] / (255.0 * 4096.0));
                frame.corners.push_back(corner);
            }
        }
        if (timeOurs) {
            run->oursFrame.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            // The same frame's draw again, as the saver does it: depth cleared, flag drawn.
            const Rect& c = frame.clear;
            const auto d0 = std::chrono::steady_clock::now();
            RndrClearDepth(c.left, c.top, c.right - c.left + 1, c.bottom - c.top + 1);
            ClothDraw(s->cloth);
            const auto d1 = std::chrono::steady_clock::now();
            run->oursDraw.push_back(std::chrono::duration<double, std::micro>(d1 - d0).count());
        }
        run->frames.push_back(std::move(frame));
    }
    return true;
}

// Microseconds per frame for llvmpipe with the threads LP_NUM_THREADS already names;
// negative when OSMesa cannot make its context.
double LlvmpipeFrames(const PeerRun& run, std::vector<double>* perFrame) {
    const int32_t box = run.box;
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    if (!context) return -1;
    // llvmpipe draws only 4-byte pixels (no 24-bit format): blue, green, red, alpha.
    std::vector<uint8_t> buffer(static_cast<size_t>(box) * box * 4);
    if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, box, box)) {
        OSMesaDestroyContext(context);
        return -1;
    }
    glViewport(0, 0, box, box);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Target pixels straight through; depth as our renderer's (smaller is nearer), the
    // flag's depth range well inside the near and far planes.
    glOrtho(0, box, 0, box, 4.0 * box, -4.0 * box);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_TEXTURE_2D);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const Bitmap* t = run.texture;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, t->width, t->height, 0, GL_BGR, GL_UNSIGNED_BYTE,
                 t->bits);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glShadeModel(GL_SMOOTH);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);

    std::vector<float> positions, coords, colours;
    for (int round = 0; round < 2; ++round) {  // the first round warms llvmpipe's caches
        perFrame->clear();
        for (const PeerFrame& frame : run.frames) {
            const size_t n = frame.corners.size();
            positions.resize(3 * n);
            coords.resize(2 * n);
            colours.resize(3 * n);
            for (size_t i = 0; i < n; ++i) {
                const PeerCorner& c = frame.corners[i];
                positions[3 * i] = c.x;
                positions[3 * i + 1] = c.y;
                positions[3 * i + 2] = c.z;
                coords[2 * i] = c.s;
                coords[2 * i + 1] = c.t;
                // Ambient 200/256 plus the light's 180/256 share: the saver's light.
                const float lit = std::min(1.0f, 200.0f / 256.0f + c.light * 180.0f / 256.0f);
                colours[3 * i] = colours[3 * i + 1] = colours[3 * i + 2] = lit;
            }
            const auto t0 = std::chrono::steady_clock::now();
            const Rect& r = frame.clear;
            glScissor(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glVertexPointer(3, GL_FLOAT, 0, positions.data());
            glTexCoordPointer(2, GL_FLOAT, 0, coords.data());
            glColorPointer(3, GL_FLOAT, 0, colours.data());
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(n));
            glFinish();
            const auto t1 = std::chrono::steady_clock::now();
            perFrame->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    glDeleteTextures(1, &name);
    OSMesaDestroyContext(context);
    return benchsaver::Median(*perFrame);
}

// The child's part: llvmpipe with this process's LP_NUM_THREADS, its median printed.
int RunChild() {
    PeerRun run;
    if (!RecordFrames(&run, false)) return 2;
    std::vector<double> perFrame;
    const double us = LlvmpipeFrames(run, &perFrame);
    if (us < 0) return 3;
    std::printf("llvmpipe_us=%f\n", us);
    return 0;
}

// Runs this program again as a child with LP_NUM_THREADS = threads; its median or -1.
double ChildMedian(int threads) {
    // This program's own file: /proc/self/exe read here, not in the shell popen starts.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    self[length] = '\0';
    char command[4200];
    std::snprintf(command, sizeof command, "LP_NUM_THREADS=%d '%s' --llvmpipe-child", threads,
                  self);
    FILE* child = popen(command, "r");
    if (!child) return -1;
    double us = -1;
    char line[256];
    while (std::fgets(line, sizeof line, child))
        if (std::sscanf(line, "llvmpipe_us=%lf", &us) == 1) break;
    while (std::fgets(line, sizeof line, child)) {
    }
    return pclose(child) == 0 ? us : -1;
}

struct PeerResults {
    double draw = 0, frame = 0, triangles = 0;
    double llvmpipe1 = -1, llvmpipeAll = -1;
};
PeerResults results;

void BM_OursDraw(benchmark::State& state) {
    PeerRun run;
    if (!RecordFrames(&run, true)) {
        state.SkipWithError("saver set-up failed");
        return;
    }
    for (auto _ : state) state.SetIterationTime(benchsaver::Median(run.oursDraw) * 1e-6);
    results.draw = benchsaver::Median(run.oursDraw);
    results.frame = benchsaver::Median(run.oursFrame);
    double corners = 0;
    for (const PeerFrame& f : run.frames) corners += static_cast<double>(f.corners.size());
    results.triangles = corners / 3 / run.frames.size();
    state.counters["draw_us"] = results.draw;
    state.counters["frame_us"] = results.frame;
    state.counters["triangles"] = results.triangles;
    state.counters["box"] = run.box;
}
BENCHMARK(BM_OursDraw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Llvmpipe(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const double us = ChildMedian(threads);
    if (us < 0) {
        state.SkipWithError("OSMesa could not draw (no llvmpipe context)");
        return;
    }
    for (auto _ : state) state.SetIterationTime(us * 1e-6);
    state.counters["frame_us"] = us;
    state.counters["threads"] = threads;
    if (threads == 1)
        results.llvmpipe1 = us;
    else
        results.llvmpipeAll = us;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--llvmpipe-child") == 0) return RunChild();
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    benchmark::RegisterBenchmark("BM_Llvmpipe", BM_Llvmpipe)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(all)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\npeer, %d x %d Reflect + Tumble, %.0f triangles a frame (medians of %d frames):\n",
        kWidth, kHeight, results.triangles, kFrames);
    std::printf("  ours: draw %.0f us, whole frame %.0f us\n", results.draw, results.frame);
    const double peers[2] = {results.llvmpipe1, results.llvmpipeAll};
    const int threads[2] = {1, all};
    for (int i = 0; i < 2; ++i) {
        if (peers[i] <= 0) {
            std::printf("  llvmpipe, %d thread(s): not measured\n", threads[i]);
            continue;
        }
        std::printf("  llvmpipe, %d thread(s): %.0f us; ours/llvmpipe: draw %.3f, frame %.3f\n",
                    threads[i], peers[i], results.draw / peers[i], results.frame / peers[i]);
    }
    return 0;
}
