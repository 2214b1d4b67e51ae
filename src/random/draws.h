// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frand x upper rounded half up: 0 and upper are half as likely as inner
// values. Exactly one uni() per call, also for upper 0.
long randpint(long upper);
