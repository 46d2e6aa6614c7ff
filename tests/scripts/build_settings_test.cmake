# Each malformed build setting stops the configure with the setting's name in the message;
# the build's own values and other well-formed ones pass. Run as
#   cmake -DSOURCE_DIR=<tree> -DSCRATCH_DIR=<folder> -D<each KV_ setting>=<good value> -P build_settings_test.cmake
# A refusal ends the cmake that meets it, so every case runs the checks in a cmake of its own.
cmake_minimum_required(VERSION 3.25)

if(DEFINED CHECK_ONLY)
  include(${SOURCE_DIR}/cmake/settings.cmake)
  kv_check_build_settings()
  return()
endif()

set(SETTINGS KV_UPDATE_SERVICE_ORIGIN KV_WEBSITE_ORIGIN KV_COMMUNITY_INVITE_URL
             KV_RELEASE_FEED_PUBKEY KV_GAME_UPDATE_VERIFY_KEY_HEX KV_GAME_UPDATE_LEGACY_KEY_HEX)

# Runs the checks with the good values and `name` set to `value`.
function(check name value expect)
  set(args "")
  foreach(setting IN LISTS SETTINGS)
    list(APPEND args "-D${setting}=${${setting}}")
  endforeach()
  if(name)
    list(APPEND args "-D${name}=${value}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DCHECK_ONLY=1 -DSOURCE_DIR=${SOURCE_DIR} ${args}
            -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE status
    ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expect STREQUAL "pass" AND NOT status EQUAL 0)
    message(SEND_ERROR "${name}=\"${value}\" was refused: ${err}")
  elseif(expect STREQUAL "refuse" AND (status EQUAL 0 OR NOT err MATCHES "${name} must be"))
    message(SEND_ERROR "${name}=\"${value}\" was not refused by name (status ${status}): ${err}")
  endif()
endfunction()

# The build's own values.
check("" "" pass)

set(KEY_LINE "RWSB0aQzPmdlQ/EzatO00GXN5XC+yoooSBZ4v3Xt3fdJoGE4QxtwA8dJ")
set(pass
  KV_UPDATE_SERVICE_ORIGIN "https://updates.example.org"
  KV_UPDATE_SERVICE_ORIGIN "https://updates.example.org:8443"
  KV_WEBSITE_ORIGIN "http://[::1]:47802"
  KV_COMMUNITY_INVITE_URL "https://chat.example.org/invite/Ab3?ref=launcher#top"
  KV_COMMUNITY_INVITE_URL "https://chat.example.org"
  # The same public-key file with Windows line ends.
  KV_RELEASE_FEED_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDM2NTY3M0UzM0E0RDE4MQ0KUldTQjBhUXpQbWRsUS9FemF0TzAwR1hONVhDK3lvb29TQlo0djNYdDNmZEpvR0U0UXh0d0E4ZEoNCg=="
  KV_GAME_UPDATE_VERIFY_KEY_HEX "2513196197F390132702D7CC28EC0313ED6D37A21F9F11953AE0FE43E18784CA")
set(refuse
  KV_UPDATE_SERVICE_ORIGIN "updates.example.org"
  KV_UPDATE_SERVICE_ORIGIN "https://updates.example.org/"
  KV_UPDATE_SERVICE_ORIGIN "https://updates.example.org/api"
  KV_UPDATE_SERVICE_ORIGIN "https://updates.example.org?channel=beta"
  KV_UPDATE_SERVICE_ORIGIN "https://user@updates.example.org"
  KV_UPDATE_SERVICE_ORIGIN "ftp://updates.example.org"
  KV_UPDATE_SERVICE_ORIGIN "https://updates.example.org:0"
  KV_UPDATE_SERVICE_ORIGIN "https://updates.example.org:65536"
  KV_WEBSITE_ORIGIN "https://"
  KV_WEBSITE_ORIGIN "example.org"
  KV_COMMUNITY_INVITE_URL "chat.example.org/invite"
  KV_COMMUNITY_INVITE_URL "mailto:chat@example.org"
  KV_COMMUNITY_INVITE_URL "https://chat.example.org/in vite"
  KV_COMMUNITY_INVITE_URL "https://chat.example.org/\"invite"
  KV_RELEASE_FEED_PUBKEY "${KEY_LINE}"
  KV_RELEASE_FEED_PUBKEY ""
  KV_RELEASE_FEED_PUBKEY "not base64!"
  # The build's file without its padding, then with a third line.
  KV_RELEASE_FEED_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDM2NTY3M0UzM0E0RDE4MQpSV1NCMGFRelBtZGxRL0V6YXRPMDBHWE41WEMreW9vb1NCWjR2M1h0M2ZkSm9HRTRReHR3QThkSgo"
  KV_RELEASE_FEED_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNDM2NTY3M0UzM0E0RDE4MQpSV1NCMGFRelBtZGxRL0V6YXRPMDBHWE41WEMreW9vb1NCWjR2M1h0M2ZkSm9HRTRReHR3QThkSgp1bnRydXN0ZWQgY29tbWVudDogeAo="
  # "hello\n": Base64, but of no public-key file.
  KV_RELEASE_FEED_PUBKEY "aGVsbG8K"
  KV_GAME_UPDATE_VERIFY_KEY_HEX "abc"
  KV_GAME_UPDATE_VERIFY_KEY_HEX "2513196197f390132702d7cc28ec0313ed6d37a21f9f11953ae0fe43e18784c"
  KV_GAME_UPDATE_VERIFY_KEY_HEX "2513196197f390132702d7cc28ec0313ed6d37a21f9f11953ae0fe43e18784ca00"
  KV_GAME_UPDATE_VERIFY_KEY_HEX "2513196197f390132702d7cc28ec0313ed6d37a21f9f11953ae0fe43e18784zz"
  KV_GAME_UPDATE_LEGACY_KEY_HEX "")
foreach(expect pass refuse)
  set(rows "${${expect}}")
  list(LENGTH rows count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET rows ${i} name)
    list(GET rows ${j} value)
    check(${name} "${value}" ${expect})
  endforeach()
endforeach()

# The same refusal in a real configure of the project, before anything is built.
file(REMOVE_RECURSE ${SCRATCH_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH_DIR} -DKV_WEBSITE_ORIGIN=example.org
  RESULT_VARIABLE status
  OUTPUT_QUIET
  ERROR_VARIABLE err)
file(REMOVE_RECURSE ${SCRATCH_DIR})
string(REGEX REPLACE "[ \n]+" " " err "${err}")
if(status EQUAL 0 OR NOT err MATCHES "KV_WEBSITE_ORIGIN must be")
  message(SEND_ERROR "the project configured with KV_WEBSITE_ORIGIN=example.org: ${err}")
endif()
