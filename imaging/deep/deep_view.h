// The deep view (--deep): the views of the explorer held deep enough for any
// zoom, beside the view state, which keeps its flags, requests, buffers, the
// stack's depth and a 32-bit copy of the current and target views and the
// pixel steps (the trace's own keys show them; mirror_deep_view makes it).
// Without --deep the record does not exist.
//
// A deep rectangle is its centre in MPFR and its width and height as
// floatexp; its edges are centre -+ width / 2 and centre -+ height / 2.  The
// glide of every edge by a twentieth toward the target's edge is the glide
// of the centre and of the spans by a twentieth, so that is how it is held.
// Centres carry deep_precision bits: the pixel step's own bits plus 64 guard
// bits (orbit_precision), growing with depth.
//
// Who sees MPFR: this header includes <mpfr.h> (a DeepReal holds its mpfr_t
// by value, copied with every rectangle, so an opaque handle would cost an
// allocation per number), and so do floatexp.h, reference_orbit.h and
// direct_count.h.  MPFR's declarations therefore reach, besides imaging/deep/
// and tests/, the files that include these headers: autopilot/deep_autopilot.cpp,
// interaction/deep_numbers.cpp, host/deep_mode.cpp and programs/bench/main.cpp.
// Those call only the operations below and no mpfr_ function; no header of
// theirs includes a deep header.
//
// [SECTION] numbers: DeepReal, DeepRect and their arithmetic
// [SECTION] texts: exact and fixed decimals, floatexp texts, parse_deep_number
// [SECTION] record: the orbit and the deep view's record
// [SECTION] orbits: the record made and dropped, orbits started, taken up and switched, the target home, the float mirror
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <mpfr.h>

#include "imaging/deep/floatexp.h"
#include "imaging/deep/reference_orbit.h"
#include "imaging/view_state.h"

// --- [SECTION] numbers -------------------------------------------------------

// A real number in MPFR with the precision it was given; a copy keeps it.
struct DeepReal {
    mpfr_t v;
    DeepReal();  // 0, with 64 bits
    DeepReal(const DeepReal& other);
    DeepReal& operator=(const DeepReal& other);
    ~DeepReal();
};

struct DeepRect {
    DeepReal centre_re;
    DeepReal centre_im;
    floatexp width{0.0, 0};   // x_max - x_min
    floatexp height{0.0, 0};  // y_max - y_min
};

// Bits of a rectangle's centre: orbit_precision of its finer pixel step.
mpfr_prec_t deep_precision(const DeepRect& r);

// The rectangle of four float edges, exactly.
DeepRect deep_rect_of(ViewRect r);
// Its edges, each rounded to the nearest float (the view state's copy).
ViewRect float_rect_of(const DeepRect& r);

// The frame's pixel steps of a rectangle: width / 320 and height / 240 (the
// image size), each rounded to 32 bits of mantissa.  With 32 bits, i * step
// and every sum of the frame's pixel offsets are exact (deep_frame.h).
floatexp deep_step(floatexp span, int pixels);

// Every edge of `current` closer than 35 of its pixel steps to the target's.
bool deep_arrived(const DeepRect& current, const DeepRect& target);

// Every edge a twentieth of its distance toward the target's: the centre
// (rounded to the precision of the finer of the two) and the spans.
void deep_glide(DeepRect& current, const DeepRect& target);

// Moves the centre by (dx, dy), rounded to the rectangle's precision.
void deep_move_centre(DeepRect& r, floatexp dx, floatexp dy);

// A rectangle of `width` x `height` centred on (x, y), its centre rounded to
// its own precision.
DeepRect deep_rect_around(const DeepReal& x, const DeepReal& y, floatexp width, floatexp height);

// origin + i * step, exactly (the point of a pixel column or row).
DeepReal deep_point(const DeepReal& origin, floatexp step, int64_t i);

// (a - b) / step as a double (a column or row of the marker), and a - b as
// a floatexp.
double deep_steps_between(const DeepReal& a, const DeepReal& b, floatexp step);
// Whether x is exactly 0.
bool deep_is_zero(const DeepReal& x);
floatexp deep_difference(const DeepReal& a, const DeepReal& b);

// --- [SECTION] texts ---------------------------------------------------------

// Texts: every digit of the exact binary value, in e-notation
// ("-1.25e-3"); the value rounded to `decimals` digits after the point; a
// floatexp in e-notation with `digits` significant digits (any exponent).
std::string exact_decimal(const DeepReal& x);
std::string exact_decimal(floatexp x);
std::string fixed_decimal(const DeepReal& x, int decimals);  // `decimals` after the point
std::string floatexp_text(floatexp x, int digits);
// x with the digits that read back to x exactly when read at `bits` (at
// least x's own precision): 1 + ceil(bits log10 2) significant digits,
// trailing zeros dropped; with a point and no exponent from 1e-20 to 1e20
// ("-0.75", "12.5"), else in e-notation.  A location's centre, saved so.
std::string round_trip_decimal(const DeepReal& x, mpfr_prec_t bits);

// floatexp of a decimal text (a number of any exponent: "1e-1000"), rounded
// once; false when the text is not a number.
bool parse_deep_number(const std::string& text, floatexp& out);

// A rectangle of decimal texts of any length (a location): the width, and
// the height (3/4 of the width when `height` is empty), each rounded once to
// 53 bits; the centre rounded once to deep_precision or `bits`, whichever
// is more.  False when a text is not a number or a span is not above 0.
bool deep_rect_of_decimals(const std::string& re, const std::string& im, const std::string& width,
                           const std::string& height, mpfr_prec_t bits, DeepRect& out);

// --- [SECTION] record --------------------------------------------------------

// A reference orbit and the exact centre it was computed at.
struct DeepOrbit {
    ReferenceOrbit orbit;
    DeepReal centre_re;
    DeepReal centre_im;
    mpfr_prec_t precision = 0;  // of the iterates
    bool ok = false;  // compute_reference_orbit succeeded
};

struct DeepView {
    DeepRect current;   // shown now; glide, keys, resets
    DeepRect target;    // where the autopilot glides
    // The alternatives, the stack's only entries in deep mode (the view
    // state's float target_stack is the float type's and stays unused);
    // view.target_stack_depth, which the decision skeleton and the trace
    // read for both types, counts them.
    DeepRect stack[target_stack_size];
    int32_t moved_by_keys = 0;  // a key pan, zoom or drag since the last glide: the autopilot dives on from here
    floatexp limit{0.0, 0};     // --deep-limit

    // The orbit every frame is counted against, and the next one, computed
    // on its own thread from the moment its target is chosen; the frame
    // sequence takes it up orbit_switch_frames steps later (waiting for the
    // thread if it is late), so the switch is at the same frame on every
    // machine.
    DeepOrbit* orbit = nullptr;
    DeepOrbit* next_orbit = nullptr;
    std::thread next_orbit_thread;
    int32_t steps_until_switch = 0;  // 0: no orbit waiting

    // The last Mandelbrot frame: its raw counts (before folding), least
    // count, pass limit, and the exact grid: pixel (i, j) is
    // (x_min + i * step_x, y_min + j * step_y) exactly.
    std::vector<int32_t> raw_counts;
    int32_t least_count = 0;
    int32_t pass_limit = 0;
    DeepReal x_min;
    DeepReal y_min;
    floatexp step_x{0.0, 0};
    floatexp step_y{0.0, 0};
    mpfr_prec_t precision = 0;  // of the orbit the frame used
    std::vector<int32_t> detail_raw_counts;

    // What the autopilot did, by decade of the view's width: searches and
    // searches that failed (index: -log10 of the width, clamped).
    std::vector<uint64_t> searches;
    std::vector<uint64_t> failed_searches;
    const char* last_decision = "keep";  // the trace's "decision"
};

constexpr int orbit_switch_frames = 4;

// --- [SECTION] orbits --------------------------------------------------------

// The record, or null without --deep.
DeepView* deep_view();

// Makes the record (at home, the home orbit computed at once) with the
// autopilot's limit; false when the orbit's memory cannot be had.
bool make_deep_view(floatexp limit);
// Gives everything back (tests).
void drop_deep_view();

// The pass limit of the orbit of a target chosen while the last frame's
// least count is `least`: 1024 + 2 * least (the boundary keeps its bands).
int deep_pass_limit_for(int32_t least);

// Starts the orbit of deep.target on its thread; the frame sequence takes it
// up orbit_switch_frames steps later.  A target chosen while another orbit
// is on its way replaces it (the thread is waited for and its orbit dropped).
void start_target_orbit(int pass_limit);

// Computes the orbit of deep.target at once and takes it up (start-up,
// resets); false, with the old orbit kept, when its memory cannot be had.
bool take_target_orbit_now(int pass_limit);

// The view and the target at `start` (the stack as it is), and its orbit
// computed at once and taken up with `pass_limit`: centred on orbit_re +
// orbit_im i, read at orbit_bits (a saved frame's reference, exactly as
// written) when orbit_re is not empty, else on the view's centre.  Then
// mirrored into the view state.  False, the old orbit kept, when a text is
// not a number or the orbit's memory cannot be had.  Called by deep mode's
// start at a location.
bool deep_start_at(const DeepRect& start, const std::string& orbit_re, const std::string& orbit_im,
                   mpfr_prec_t orbit_bits, int pass_limit);

// Whether frames of view `r` may be counted against orbit `o`: its centre
// within 4 of r's widths and heights of r's, and its precision at most 32
// bits (half the guard bits) short of what r's steps need.  Along the
// autopilot's flight the orbit in use always serves (its target lies inside
// the view); after manual moves that take the view away from the target's
// orbit, or on the way home after Esc, it may not.
bool orbit_serves(const DeepOrbit& o, const DeepRect& r);

// Computes the orbit of deep.current at once and takes it up, with the pass
// limit of the last frame's least count (deep_pass_limit_for); false, the
// old orbit kept, when its memory cannot be had.  An orbit on its way stays
// on its way.  Called by the deep frame when the orbit in use does not
// serve the view.
bool take_view_orbit_now();

// Counts one step toward the switch; at the switch takes the waiting orbit
// up and returns 1, or returns -1 when its memory could not be had (the old
// orbit stays); 0 otherwise.  Called by the deep autopilot step.
int step_toward_orbit_switch();

// The target home, the stack empty, the home orbit on its way (unless the
// target is home already).  Called by the deep autopilot, which starts its
// glide count again as the float autopilot does, and by Esc, which keeps it
// (the float explorer's Esc leaves glide_ticks as they are).
void deep_target_home();

// Copies the deep view into the view state's float fields: current_view
// and target_view (float_rect_of), pixel_dx and pixel_dy (deep_step of the
// current spans, as doubles).  The deep number type calls it once, at the
// end of every operation that may move a view (DeepNumbers::views_moved);
// tests that write the deep view directly call it too.
void mirror_deep_view();

// Orbits made and not yet given back (for tests: at most two during a flight).
int deep_orbits_alive();

// Test hook: while on, every orbit's memory is refused.
void fail_deep_orbits_for_testing(bool fail);
