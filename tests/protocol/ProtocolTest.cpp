// The table both sides read, and the frame encoding both sides write.
#include "ControlTable.h"
#include "GatewayFrame.h"
#include "Models.h"
#include "StatusFlags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Whatever reads a register by address trusts these: a gap or an overlap
// would make a whole-table read or a write by size go wrong.
TEST(ControlTableTest, RegistersAreInOrderWithoutOverlapAndFitTheirSize)
{
    // Lowest address the next register may take: one past the last byte of the register before it.
    int next = 0;
    for (size_t i = 0; i < ax::registerCount; ++i) {
        const ax::Register& reg = ax::registers[i];
        SCOPED_TRACE(reg.name);
        // At least, not equal: unused addresses may lie between registers, but a start below next
        // means an overlap or a table out of order.
        EXPECT_GE(reg.address, next);
        EXPECT_TRUE(reg.size == 1 || reg.size == 2);
        EXPECT_LE(reg.min, reg.max);
        // The largest value must fit the register's bytes: at most 255 for size 1, 65535 for size
        // 2.
        EXPECT_LT(reg.max, 1 << (8 * reg.size));
        // Comparing the two conditions checks both ways: no EEPROM register lies above the
        // boundary, and no other register at or below it.
        EXPECT_EQ(reg.area == ax::Area::EEPROM, reg.address <= ax::LAST_EEPROM_ADDRESS);
        // An initial value of -1 is exempt from the range check.
        if (reg.initial != -1) {
            EXPECT_GE(reg.initial, reg.min);
            EXPECT_LE(reg.initial, reg.max);
        }
        next = reg.address + reg.size;
    }
    EXPECT_LE(next, ax::TABLE_SIZE);
}

TEST(ControlTableTest, LooksUpEitherByteOfAWordButStartsOnlyAtItsFirst)
{
    struct Case {
        int address;
        const char* holder;    // nullptr: none
        bool starts;
    } cases[] = {
        {ax::PRESENT_POSITION, "Present Position", true},
        {ax::PRESENT_POSITION + 1, "Present Position", false},
        {ax::LED, "LED", true},
        {10, nullptr, false},                   // reserved
        {ax::TABLE_SIZE, nullptr, false},       // past the table
        {-1, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ax::Register* reg = ax::registerAt(c.address);
        if (!c.holder) {
            EXPECT_EQ(reg, nullptr);
            continue;
        }
        // Stops the test here on null, since the next line dereferences reg.
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(std::string(reg->name), c.holder);
        EXPECT_EQ(ax::registerStartingAt(c.address) != nullptr, c.starts);
    }
}

TEST(GatewayFrameTest, EncodesFramesAsTheLineCarriesThem)
{
    // The checksum brings the byte sum to zero modulo 256. In the first row 05+01+02+01+24 is 2D
    // hex, so D3 follows the '&'; the 02 is the data length. In the last row the sum is 2FE, of
    // which only FE counts, giving 02.
    struct Case {
        int first, second;
        std::vector<uint8_t> data;
        bool corrupt;
        const char* text;
    } cases[] = {
        {0x05, 0x01, {0x01, 0x24}, false, "%0501020124&D3"},     // READ_WORD of 36
        {0x05, 0x01, {0x00, 0x00, 0x02}, false, "%050103000002&F5"},
        {0x02, 0x01, {}, false, "%020100&FD"},                  // ACTION, no data
        {0x01, 0x01, {0x01}, true, "%01010101&FD"},              // checksum off by one
        {0xFF, 0xFF, {0xFF}, false, "%FFFF01FF&02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(frame::encode(c.first, c.second, c.data, c.corrupt), c.text);
    }
}

TEST(GatewayFrameTest, RefusesWhatDoesNotFit)
{
    char small[10];
    const uint8_t byte = 1;
    EXPECT_EQ(frame::encode(small, sizeof small, 1, 1, &byte, 1), 0u);  // needs 12 with NUL
    // One byte more than the two-digit length field can express; big has ample room, so the count
    // alone causes the refusal.
    std::vector<uint8_t> tooMany(256, 0);
    std::vector<char> big(1024);
    EXPECT_EQ(frame::encode(big.data(), big.size(), 7, 1, tooMany.data(), tooMany.size()), 0u);
    EXPECT_EQ(frame::hexValue('a'), -1);  // only uppercase digits travel
    EXPECT_EQ(frame::hexValue('F'), 15);
}

TEST(ModelsTest, NamesKnownModelsAndNumbersTheRest)
{
    EXPECT_EQ(ax::modelName(12), "AX-12/AX-12A");
    EXPECT_EQ(ax::modelName(107), "EX-106+");
    EXPECT_EQ(ax::modelName(999), "model 999");
    EXPECT_DOUBLE_EQ(ax::degreesPerStep(12) * 1023, 300.0);
    EXPECT_DOUBLE_EQ(ax::degreesPerStep(29) * 4095, 360.0);
    // An unknown model gets the same step as model 12.
    EXPECT_DOUBLE_EQ(ax::degreesPerStep(999), ax::degreesPerStep(12));
}

}  // namespace
