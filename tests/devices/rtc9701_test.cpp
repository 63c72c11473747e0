// RTC9701: calendar roll-overs in BCD, the serial protocol driven pin by pin
// as the game drives it through the board's serial port, the EEPROM image,
// the tick timer and the state image.
#include "devices/rtc9701.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <vector>

#include "core/scheduler.h"
#include "core/state.h"

namespace {

// ---- calendar ----

struct calendar {
    uint8_t year, month, day, weekday, hour, min, sec;
    bool operator==(const calendar& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

std::ostream& operator<<(std::ostream& os, const calendar& c) {
    char text[64];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X wd %02X %02X:%02X:%02X", c.year, c.month, c.day, c.weekday,
                  c.hour, c.min, c.sec);
    return os << text;
}

void set(rtc9701_clock* clk, const calendar& c) {
    clk->year_bcd = c.year;
    clk->month_bcd = c.month;
    clk->day_bcd = c.day;
    clk->weekday_bits = c.weekday;
    clk->hour_bcd = c.hour;
    clk->min_bcd = c.min;
    clk->sec_bcd = c.sec;
}

calendar get(const rtc9701_clock* clk) {
    return {clk->year_bcd, clk->month_bcd,  clk->day_bcd, clk->weekday_bits,
            clk->hour_bcd, clk->min_bcd, clk->sec_bcd};
}

TEST(Rtc9701, CalendarRollOvers) {
    struct roll {
        const char* what;
        calendar from, to;  // one tick apart
    };
    const roll cases[] = {
        {"second", {0x24, 0x05, 0x10, 0x04, 0x12, 0x34, 0x08}, {0x24, 0x05, 0x10, 0x04, 0x12, 0x34, 0x09}},
        {"second BCD carry", {0x24, 0x05, 0x10, 0x04, 0x12, 0x34, 0x09}, {0x24, 0x05, 0x10, 0x04, 0x12, 0x34, 0x10}},
        {"minute", {0x24, 0x05, 0x10, 0x04, 0x12, 0x09, 0x59}, {0x24, 0x05, 0x10, 0x04, 0x12, 0x10, 0x00}},
        {"hour", {0x24, 0x05, 0x10, 0x04, 0x09, 0x59, 0x59}, {0x24, 0x05, 0x10, 0x04, 0x10, 0x00, 0x00}},
        {"day BCD carry", {0x24, 0x05, 0x09, 0x04, 0x23, 0x59, 0x59}, {0x24, 0x05, 0x10, 0x08, 0x00, 0x00, 0x00}},
        {"weekday wraps", {0x24, 0x05, 0x11, 0x40, 0x23, 0x59, 0x59}, {0x24, 0x05, 0x12, 0x01, 0x00, 0x00, 0x00}},
        {"31-day month", {0x24, 0x01, 0x31, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"30th of a 31-day month", {0x24, 0x07, 0x30, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x07, 0x31, 0x02, 0x00, 0x00, 0x00}},
        {"30-day month", {0x24, 0x04, 0x30, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x05, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"September to October", {0x24, 0x09, 0x30, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"year", {0x09, 0x12, 0x31, 0x01, 0x23, 0x59, 0x59}, {0x10, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"year after 0x99", {0x99, 0x12, 0x31, 0x01, 0x23, 0x59, 0x59}, {0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00}},
        // Leap years: the BCD year byte with its low two bits clear.
        {"leap 0x24: 28 Feb", {0x24, 0x02, 0x28, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x02, 0x29, 0x02, 0x00, 0x00, 0x00}},
        {"leap 0x24: 29 Feb", {0x24, 0x02, 0x29, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"leap 0x00", {0x00, 0x02, 0x28, 0x01, 0x23, 0x59, 0x59}, {0x00, 0x02, 0x29, 0x02, 0x00, 0x00, 0x00}},
        {"leap 0x10 by the rule", {0x10, 0x02, 0x28, 0x01, 0x23, 0x59, 0x59}, {0x10, 0x02, 0x29, 0x02, 0x00, 0x00, 0x00}},
        {"0x23 not leap", {0x23, 0x02, 0x28, 0x01, 0x23, 0x59, 0x59}, {0x23, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"0x32 not leap", {0x32, 0x02, 0x28, 0x01, 0x23, 0x59, 0x59}, {0x32, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"0x12 not leap by the rule", {0x12, 0x02, 0x28, 0x01, 0x23, 0x59, 0x59}, {0x12, 0x03, 0x01, 0x02, 0x00, 0x00, 0x00}},
        // Months outside 1-12 run 31 days and then carry back into range.
        {"month 0x00 mid-month", {0x24, 0x00, 0x30, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x00, 0x31, 0x02, 0x00, 0x00, 0x00}},
        {"month 0x00 ends", {0x24, 0x00, 0x31, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"month 0x13 ends", {0x24, 0x13, 0x31, 0x01, 0x23, 0x59, 0x59}, {0x25, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"month 0x1F ends", {0x24, 0x1F, 0x31, 0x01, 0x23, 0x59, 0x59}, {0x25, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {"month 0x0D ends", {0x24, 0x0D, 0x31, 0x01, 0x23, 0x59, 0x59}, {0x24, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00}},
    };
    for (const roll& c : cases) {
        SCOPED_TRACE(c.what);
        rtc9701_clock clk{};
        set(&clk, c.from);
        rtc9701_tick(&clk);
        EXPECT_EQ(get(&clk), c.to);
    }

    // Every month byte, at every day, ticks without reading outside the
    // month table (ASan and UBSan watch).
    for (unsigned month = 0; month < 256; month++) {
        rtc9701_clock clk{};
        set(&clk, {0x24, uint8_t(month), 0x31, 0x01, 0x23, 0x59, 0x59});
        rtc9701_tick(&clk);
    }
}

TEST(Rtc9701, SetTimeAndTickThroughAYear) {
    rtc9701_clock clk{};
    rtc9701_set_time(&clk, 2024, 2, 29, 5, 13, 45, 7);
    EXPECT_EQ(get(&clk), (calendar{0x24, 0x02, 0x29, 0x10, 0x13, 0x45, 0x07}));
    rtc9701_set_time(&clk, 1999, 12, 31, 7, 23, 59, 59);
    EXPECT_EQ(get(&clk), (calendar{0x99, 0x12, 0x31, 0x40, 0x23, 0x59, 0x59}));
    rtc9701_set_time(&clk, 2024, 1, 1, 0, 0, 0, 0);  // no such weekday
    EXPECT_EQ(clk.weekday_bits, 0);

    // A whole leap year of ticks, a day at a time: 366 day changes from
    // 1 January 0x24 reach 1 January 0x25 on the same weekday plus two.
    rtc9701_set_time(&clk, 2024, 1, 1, 1, 23, 59, 59);
    int days = 0;
    do {
        rtc9701_tick(&clk);
        days++;
        clk.hour_bcd = 0x23;
        clk.min_bcd = 0x59;
        clk.sec_bcd = 0x59;
    } while (!(clk.month_bcd == 0x01 && clk.day_bcd == 0x01) && days < 400);
    EXPECT_EQ(days, 366);
    EXPECT_EQ(clk.year_bcd, 0x25);
    EXPECT_EQ(clk.weekday_bits, 0x04);
}

// ---- serial protocol ----

// The board's serial port: bit 0 data, bit 1 clock, bit 2 chip select (the
// inverse of the reset line); each pin is passed on only when it changes,
// data first, then clock, then select. The game reads the data-out pin
// after each rising clock edge.
struct serial_port {
    rtc9701_clock* clk;
    int data = 0, clock = 0, reset = 1;

    void write(uint8_t byte) {
        int d = byte & 1, c = (byte >> 1) & 1, r = (byte & 4) ? 0 : 1;
        if (d != data)
            rtc9701_set_data_in(clk, data = d);
        if (c != clock)
            rtc9701_clock_edge(clk, clock = c);
        if (r != reset)
            rtc9701_set_reset(clk, reset = r);
    }
    void select() { write(0x04); }
    void deselect() { write(0x00); }
    // One bit: data with the clock low, then the rising edge.
    int bit(int b) {
        write(uint8_t(0x04 | (b & 1)));
        write(uint8_t(0x06 | (b & 1)));
        return rtc9701_data_out(clk);
    }
    // Sends n bits most significant first; returns the data-out pin after each,
    // gathered most significant first.
    uint32_t bits(uint32_t value, int n) {
        uint32_t out = 0;
        for (int i = n - 1; i >= 0; i--)
            out = (out << 1) | uint32_t(bit(int(value >> i) & 1));
        return out;
    }
    // A read phase: address bits, then the data bits. The first data bit
    // shows after the last address bit; the last clock ends the phase.
    uint32_t read(int addr_bits, uint32_t addr, int data_bits) {
        uint32_t value = bits(addr, addr_bits) & 1;
        value = (value << (data_bits - 1)) | bits(0, data_bits - 1);
        bit(0);
        return value;
    }
};

rtc9701_clock fresh_clock() {
    rtc9701_clock clk{};
    rtc9701_eeprom_fill(&clk);
    rtc9701_set_time(&clk, 2024, 3, 15, 6, 21, 42, 37);
    return clk;
}

TEST(Rtc9701, EepromWriteAndReadBack) {
    rtc9701_clock clk = fresh_clock();
    serial_port port{&clk};
    port.select();
    port.bits(0x2, 4);  // EEPROM write
    port.bits(0x002, 12);
    EXPECT_EQ(clk.cmd_state, RTC_EEPROM_WRITE);
    port.bits(0x1234, 16);
    EXPECT_EQ(clk.cmd_state, RTC_CMD);
    EXPECT_EQ(clk.eeprom[2], 0x34);
    EXPECT_EQ(clk.eeprom[3], 0x12);
    EXPECT_EQ(clk.eeprom[1], 0xFF);
    EXPECT_EQ(clk.eeprom[4], 0xFF);
    // A second write to the last word, then deselect.
    port.bits(0x2, 4);
    port.bits(0x1FF, 12);  // bit 0 of the address doesn't count
    port.bits(0xBEEF, 16);
    port.deselect();
    EXPECT_EQ(clk.eeprom[0x1FE], 0xEF);
    EXPECT_EQ(clk.eeprom[0x1FF], 0xBE);

    // Read back, high bit first; the reads repeat without a new command and
    // each takes only its own address bits.
    port.select();
    port.bits(0xA, 4);  // EEPROM read
    EXPECT_EQ(clk.cmd_state, RTC_EEPROM_READ);
    EXPECT_EQ(port.read(12, 0x002, 16), 0x1234u);
    EXPECT_EQ(port.read(12, 0x003, 16), 0x1234u);
    EXPECT_EQ(port.read(12, 0x1FE, 16), 0xBEEFu);
    EXPECT_EQ(port.read(12, 0x000, 16), 0xFFFFu);
    EXPECT_EQ(clk.cmd_state, RTC_EEPROM_READ);
    // Between reads, while address bits go in, the pin reads 0.
    EXPECT_EQ(port.bits(0xFFF, 11), 0u);
    port.deselect();
    EXPECT_EQ(rtc9701_data_out(&clk), 0);
}

TEST(Rtc9701, RegisterReadsAndWrites) {
    rtc9701_clock clk = fresh_clock();  // seconds 0x37, minutes 0x42
    serial_port port{&clk};
    port.select();
    port.bits(0x8, 4);  // register read
    // Seconds on the pin, bit 7 first, one bit per clock.
    std::vector<int> pins;
    port.bits(0x0, 3);
    pins.push_back(port.bit(0));
    for (int i = 0; i < 7; i++)
        pins.push_back(port.bit(0));
    EXPECT_EQ(pins, (std::vector<int>{0, 0, 1, 1, 0, 1, 1, 1}));
    port.bit(0);  // ends the data phase
    // A second read in a row: the index keeps the earlier bits shifted up,
    // (0x0 << 4 | 0x1) = 1, minutes; a third gives (0x1 << 4 | 0x2) = 0x12.
    EXPECT_EQ(port.read(4, 0x1, 8), 0x42u);
    EXPECT_EQ(port.read(4, 0x2, 8), 0x00u);
    port.deselect();

    port.select();
    port.bits(0x8, 4);
    EXPECT_EQ(port.read(4, 0x7, 8), 0x20u);  // index 7 reads 0x20
    port.deselect();

    // Register write: month 0x07; index 7 has no storage.
    port.select();
    port.bits(0x0, 4);
    port.bits(0x5, 4);
    port.bits(0x07, 8);
    EXPECT_EQ(clk.cmd_state, RTC_CMD);
    EXPECT_EQ(clk.month_bcd, 0x07);
    calendar before = get(&clk);
    port.bits(0x0, 4);
    port.bits(0x7, 4);
    port.bits(0x55, 8);
    port.deselect();
    EXPECT_EQ(get(&clk), before);
    EXPECT_EQ(rtc9701_read_time_register(&clk, 3), 0x20);  // weekday 6
    EXPECT_EQ(rtc9701_read_time_register(&clk, 8), 0);
    EXPECT_EQ(rtc9701_read_time_register(&clk, 255), 0);
}

TEST(Rtc9701, IdleUnknownAndResetInTheMiddle) {
    rtc9701_clock clk = fresh_clock();
    serial_port port{&clk};
    port.select();

    // Idle takes the next 12 clocks, whatever they carry: here the start of
    // a register write of 0xFF to the seconds.
    port.bits(0x6, 4);
    port.bits(0x00F, 11);
    EXPECT_EQ(clk.cmd_state, RTC_IDLE_CLOCKS);
    port.bit(1);
    EXPECT_EQ(clk.cmd_state, RTC_CMD);
    EXPECT_EQ(clk.sec_bcd, 0x37);

    // An unknown command is dropped after its 4 bits.
    port.bits(0xF, 4);
    EXPECT_EQ(clk.cmd_state, RTC_CMD);
    EXPECT_EQ(clk.command, 0);

    // Deselecting in the middle of an EEPROM write discards it; clocks while
    // deselected do nothing; the next bits after selecting form a command.
    port.bits(0x2, 4);
    port.bits(0x010, 12);
    port.bits(0x3FF, 10);
    port.deselect();
    EXPECT_EQ(clk.cmd_state, RTC_CMD);
    EXPECT_EQ(clk.bit_count, 0);
    rtc9701_clock_edge(&clk, 1);
    EXPECT_EQ(clk.bit_count, 0);
    port.select();
    port.bits(0x3F, 6);
    EXPECT_EQ(clk.eeprom[0x10], 0xFF);
    EXPECT_EQ(clk.eeprom[0x11], 0xFF);
    EXPECT_NE(clk.cmd_state, RTC_EEPROM_WRITE);
    port.deselect();

    // And a whole write afterwards lands.
    port.select();
    port.bits(0x2, 4);
    port.bits(0x010, 12);
    port.bits(0x0102, 16);
    port.deselect();
    EXPECT_EQ(clk.eeprom[0x10], 0x02);
    EXPECT_EQ(clk.eeprom[0x11], 0x01);
}

TEST(Rtc9701, DataOutPositionIsATrueModulo) {
    // The pin shows bit (out_pos - 1) mod 32 of the 16-bit register; -1
    // marks a bit the register doesn't have.
    struct pin {
        int32_t out_pos;
        int bit;
    };
    const pin cases[] = {
        {16, 15}, {1, 0},  {0, -1},  {17, -1},        {33, 0},
        {-15, -1}, {-16, 15}, {-31, 0}, {INT32_MIN, -1}, {INT32_MAX, -1},
    };
    for (const pin& c : cases) {
        SCOPED_TRACE(c.out_pos);
        rtc9701_clock clk{};
        clk.out_pos = c.out_pos;
        for (uint8_t state : {RTC_REG_READ, RTC_EEPROM_READ}) {
            clk.cmd_state = state;
            clk.data_shift = 0xFFFF;
            EXPECT_EQ(rtc9701_data_out(&clk), c.bit >= 0 ? 1 : 0);
            if (c.bit >= 0) {
                clk.data_shift = uint16_t(0xFFFF ^ (1u << c.bit));
                EXPECT_EQ(rtc9701_data_out(&clk), 0);
            }
        }
        clk.data_shift = 0xFFFF;
        for (uint8_t state : {RTC_CMD, RTC_REG_WRITE, RTC_EEPROM_WRITE, RTC_IDLE_CLOCKS}) {
            clk.cmd_state = state;
            EXPECT_EQ(rtc9701_data_out(&clk), 0);
        }
    }
}

// ---- EEPROM image, tick timer, state ----

TEST(Rtc9701, EepromImage) {
    rtc9701_clock clk{};
    std::vector<uint8_t> bytes(512);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i * 7);
    rtc9701_eeprom_load(&clk, bytes.data(), bytes.size());
    std::vector<uint8_t> out;
    rtc9701_eeprom_save(&clk, &out);
    EXPECT_EQ(out, bytes);
    for (size_t size : {size_t(0), size_t(511), size_t(513)}) {
        rtc9701_eeprom_load(&clk, bytes.data(), size);
        rtc9701_eeprom_save(&clk, &out);
        EXPECT_EQ(out, std::vector<uint8_t>(512, 0xFF)) << size;
    }
    rtc9701_eeprom_load(&clk, bytes.data(), 512);
    rtc9701_eeprom_load(&clk, nullptr, 512);
    rtc9701_eeprom_save(&clk, &out);
    EXPECT_EQ(out, std::vector<uint8_t>(512, 0xFF));
}

void tick_callback(void* user, int32_t) { rtc9701_tick(static_cast<rtc9701_clock*>(user)); }

TEST(Rtc9701, TickTimerFiresOncePerSecond) {
    emu_scheduler sched;
    emu_sched_init(&sched);
    rtc9701_clock clk = fresh_clock();
    clk.cmd_state = RTC_EEPROM_READ;
    clk.bit_count = 5;
    clk.command = 3;
    sched_timer* timer = emu_sched_alloc_timer(&sched, tick_callback, &clk, 12);
    rtc9701_start_timer(&clk, timer, 0x8000);
    EXPECT_EQ(clk.tick_timer, timer);
    EXPECT_EQ(clk.cmd_state, RTC_CMD);
    EXPECT_EQ(clk.bit_count, 0);
    EXPECT_EQ(clk.command, 0);
    EXPECT_TRUE(emu_time_eq(timer->expire, emu_time{1, 0}));
    EXPECT_TRUE(emu_time_eq(timer->period, emu_time{1, 0}));

    sched.base_time = emu_time{2, ATTOS_PER_SECOND - 1};
    emu_sched_fire_timers(&sched);
    EXPECT_EQ(clk.sec_bcd, 0x39);  // at 1 s and 2 s
    sched.base_time = emu_time{3, 0};
    emu_sched_fire_timers(&sched);
    EXPECT_EQ(clk.sec_bcd, 0x40);
    rtc9701_start(&clk);
    emu_sched_destroy(&sched);
}

std::vector<uint8_t> save(const rtc9701_clock* clk) {
    state_buffer buf;
    rtc9701_save_state(clk, &buf);
    return buf.data;
}

TEST(Rtc9701, StateImage) {
    // In the middle of an EEPROM read, after the first data bit.
    rtc9701_clock clk = fresh_clock();
    clk.eeprom[0x22] = 0xCD;
    clk.eeprom[0x23] = 0xAB;
    serial_port port{&clk};
    port.select();
    port.bits(0xA, 4);
    port.bits(0x022, 12);
    EXPECT_EQ(port.bit(0), 0);  // 0xABCD: bit 14
    std::vector<uint8_t> image = save(&clk);
    ASSERT_EQ(image.size(), 40u + 512 + 7);
    int32_t words[10];
    std::memcpy(words, image.data(), sizeof words);
    EXPECT_EQ(words[3], RTC_EEPROM_READ);
    EXPECT_EQ(words[4], 13);  // bit_count
    EXPECT_EQ(words[8], 0xABCD);
    EXPECT_EQ(words[9], 15);  // out_pos
    EXPECT_EQ(image[40 + 0x22], 0xCD);
    EXPECT_EQ(std::vector<uint8_t>(image.end() - 7, image.end()),
              (std::vector<uint8_t>{0x37, 0x42, 0x21, 0x15, 0x20, 0x03, 0x24}));

    rtc9701_clock other{};
    state_reader rd = state_reader_make(image.data(), image.size());
    rtc9701_load_state(&other, &rd);
    EXPECT_EQ(rd.failed, 0);
    EXPECT_EQ(rd.pos, rd.size);
    EXPECT_EQ(save(&other), image);
    // The read goes on from where it was saved: 0xABCD, bit 13 down.
    serial_port other_port{&other, 0, 0, 0};
    EXPECT_EQ(other_port.bits(0, 14), 0x2BCDu);

    // Cut short in each block: that block reads as zeros, the reader fails.
    for (size_t keep : {size_t(0), size_t(39), size_t(40 + 511), size_t(40 + 512 + 6)}) {
        SCOPED_TRACE(keep);
        rtc9701_clock cut = clk;
        rd = state_reader_make(image.data(), keep);
        rtc9701_load_state(&cut, &rd);
        EXPECT_EQ(rd.failed, 1);
        if (keep < 40) {
            EXPECT_EQ(cut.cmd_state, 0);
            EXPECT_EQ(cut.data_shift, 0);
            EXPECT_EQ(cut.out_pos, 0);
        } else if (keep < 40 + 512) {
            EXPECT_EQ(cut.eeprom[0x22], 0);
        } else {
            EXPECT_EQ(get(&cut), (calendar{0, 0, 0, 0, 0, 0, 0}));
        }
    }

    // Crafted values: the wide fields keep their low bits, and odd counters,
    // positions and months run without undefined behaviour.
    std::vector<uint8_t> bad = image;
    int32_t crafted[10] = {7, 0, 0, 0x101, INT32_MAX, INT32_MIN, 0, INT32_MIN, 0x7FFFF, INT32_MIN};
    std::memcpy(bad.data(), crafted, sizeof crafted);
    bad[40 + 512 + 5] = 0xFF;  // month
    rtc9701_clock odd{};
    rd = state_reader_make(bad.data(), bad.size());
    rtc9701_load_state(&odd, &rd);
    EXPECT_EQ(rd.failed, 0);
    EXPECT_EQ(odd.cmd_state, RTC_REG_READ);
    EXPECT_EQ(odd.data_shift, 0xFFFF);
    EXPECT_EQ(rtc9701_data_out(&odd), 0);
    for (int i = 0; i < 40; i++) {
        rtc9701_clock_edge(&odd, 1);
        rtc9701_clock_edge(&odd, 0);
        rtc9701_data_out(&odd);
    }
    for (int i = 0; i < 100; i++)
        rtc9701_tick(&odd);
}

}  // namespace
