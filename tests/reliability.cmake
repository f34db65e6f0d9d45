# Reliability: the exchange under random streams from the line, and the
# panel's own actions under a faulty gateway and bad entry texts. The long
# forms run from scripts/soak; these are quick ones for every test run.
set(reliability_dir ${CMAKE_CURRENT_SOURCE_DIR}/reliability)

add_executable(exchange_fuzz ${reliability_dir}/ExchangeFuzz.cpp)
target_link_libraries(exchange_fuzz PRIVATE servolink util)
add_test(NAME reliability.exchange_fuzz COMMAND exchange_fuzz 3 1)
set_tests_properties(reliability.exchange_fuzz PROPERTIES LABELS reliability TIMEOUT 60)
