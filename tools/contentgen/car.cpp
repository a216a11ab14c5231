#include "tools/contentgen/car.h"

#include "tools/contentgen/models.h"
#include "tools/contentgen/pictures.h"
#include "tools/contentgen/trackfiles.h"

#include <charconv>

namespace contentgen {
namespace {

std::string Number(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

TCarHandling ToyCarHandling() {
    TCarHandling h{};
    // Top speed where the engine meets the drags: 23.5 = 0.3 v + 0.006 v^2
    // gives v = 42.3; 90 % of it after about 3.2 s.
    h.engine = 23.5;
    h.rolldrag = 0.3;
    h.airdrag = 0.006;
    // Sideways grip: a slide is shed within a fraction of a second; beyond 5
    // units/s of sideways speed the grip falls off, to 0.55 of itself at 15,
    // so a car thrown into a bend at speed drifts a little.
    h.grip = 11;
    h.slip_min = 5;
    h.slip_max = 15;
    h.gripfactor_min = 0.55;
    h.gripfactor_max = 1;
    // Steering: the torque fades between 1.4 and 2.6 rad/s of spin, to 0.06 of
    // itself, which holds the turn rate near 2.6 rad/s (tight at low speed,
    // wide at high speed). Letting go damps the spin; the damping fades with
    // the same factor, so it must stay above 0 or a spin past 2.6 rad/s (a
    // wall hit at speed) would never end. With 60 and 0.06 a spin of 10 rad/s
    // is below 2.6 within 1.5 s at any frame step up to 33 ms; held steering
    // then creeps up by 0.2 rad/s per second (the model does not damp while
    // steering), and the damping still settles without overshoot at 33 ms
    // (60 / 3 per second of a 1/3 inverse inertia).
    h.turn = 10;
    h.turndrag = 60;
    h.maxturn = 0;
    h.angleslip_min = 1.4;
    h.angleslip_max = 2.6;
    h.anglegripfactor_min = 0.06;
    h.anglegripfactor_max = 1;
    return h;
}

std::string FormatCarParams(const TCarHandling& h) {
    std::string text = "-- Handling of the toy car: the fifteen numbers of the arcade model.\r\n";
    const auto put = [&text](const char* name, double value, const char* note) {
        text += std::string(name) + " = " + Number(value) + "\t-- " + note + "\r\n";
    };
    put("airdrag", h.airdrag, "quadratic air drag");
    put("rolldrag", h.rolldrag, "rolling drag along the heading (twice as much rolling backwards)");
    put("engine", h.engine, "engine force at full throttle");
    put("turn", h.turn, "steering torque");
    put("maxturn", h.maxturn, "unused by the arcade model");
    put("turndrag", h.turndrag, "damping of the spin when not steering");
    put("slip_max", h.slip_max, "sideways speed where grip has fallen to gripfactor_min");
    put("slip_min", h.slip_min, "sideways speed up to which grip is gripfactor_max");
    put("gripfactor_min", h.gripfactor_min, "grip factor while sliding");
    put("gripfactor_max", h.gripfactor_max, "grip factor while holding the road");
    put("grip", h.grip, "sideways grip");
    put("angleslip_min", h.angleslip_min, "spin rate up to which steering is full");
    put("angleslip_max", h.angleslip_max, "spin rate where steering has faded to anglegripfactor_min");
    put("anglegripfactor_min", h.anglegripfactor_min, "steering factor at a high spin rate");
    put("anglegripfactor_max", h.anglegripfactor_max, "steering factor at a low spin rate");
    return text;
}

bool WriteCar(const std::string& folder, std::string& error) {
    const auto fail = [&error](const std::string& path) {
        error = "cannot write " + path;
        return false;
    };
    const std::string mesh = folder + "/mesh.x", envmap = folder + "/envmap.jpg",
                      shadow = folder + "/shadow.bmp", params = folder + "/params.txt";
    if (!WriteTextFile(mesh, MakeToyCar().Text())) return fail(mesh);
    if (!MakeEnvironmentMap().Save(envmap)) return fail(envmap);
    if (!MakeShadow().Save(shadow)) return fail(shadow);
    if (!WriteTextFile(params, FormatCarParams(ToyCarHandling()))) return fail(params);
    return true;
}

} // namespace contentgen
