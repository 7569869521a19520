// Host time: integer ticks, 4800 per second, 160 per frame at 30 frames per second.
#pragma once

using TimeValue = int;

inline constexpr int TIME_TICKSPERSEC = 4800;
inline constexpr int kFramesPerSecond = 30;
inline constexpr int kTicksPerFrame = TIME_TICKSPERSEC / kFramesPerSecond;
inline constexpr TimeValue TIME_NegInfinity = -2147483647 - 1;
inline constexpr TimeValue TIME_PosInfinity = 2147483647;

inline int GetTicksPerFrame() { return kTicksPerFrame; }
inline constexpr TimeValue FrameToTime(int frame) { return frame * kTicksPerFrame; }
