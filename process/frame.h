// The frame thread: drains the input queue into the interface, runs the frame, lays out, draws and presents, and
// paces itself; and QuitState, the process-wide quit flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel.h"
#include "process/input.h"

// 0 running, 1 quit, 2 quit after a game was started because of "--launch_game".
extern std::atomic<std::uint8_t> QuitState;
// Sets QuitState to 1 unless it is already set (a 2 stays 2).
void RequestQuit();

// The frame thread's handle, kept by start-up; the message loop waits for it and closes it.
extern HANDLE FrameThreadHandle;

struct FrameTimer_t {
  std::int64_t frequency = 0;   // QueryPerformanceFrequency
  double ticksPerMs = 0;        // frequency / 1000
  std::int64_t lastCounter = 0; // the counter at the end of the last frame
  double lastFrameMs = 0;       // the interval between the ends of the last two frames
};
extern FrameTimer_t* FrameTimer;
// Makes FrameTimer when there is none and starts it; false when the counter has no frequency.
bool StartFrameTimer();
void FreeFrameTimer();

// The pacing sleep before a frame, in milliseconds: 33 less the previous frame interval (truncated to whole
// milliseconds) when that was at most 32 ms, 33 for an interval of 0 or less, none from 33 ms on.
DWORD FramePacingSleepMs(double lastFrameMs);

// One frame: re-sent mouse position, pacing sleep, layout, RenderFrame, timer. False when the frame failed.
bool RunFrame();
// Interface::Frame under InterfaceMutex, then under RenderMutex the clear, the render states, the interface draw
// and Present. False when something could not be drawn or presented.
bool RenderFrame();

// The frame thread's parts.
void DispatchInputEvent(InputEvent_t& event);
void DispatchMouseEvent(const InputEvent_t& event);
// One iteration of the frame thread's loop.
void FrameThreadIteration();
DWORD FrameThread(void* parameter);
