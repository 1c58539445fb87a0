"""The paper-check door's personal check as the end-to-end tests fill it in: the answers, each
with the text of the question that follows, and the day's table the check is stored in."""
import dbfread

FIRST_QUESTION = "Would you like to pay by check now?"

# The writer identified by a Social Security number, the check confirmed.
IDENTIFY_AND_CONFIRM = [
    ("D", "Identify yourself:"),
    ("S", "Social Security #:"),
    ("123456789", "Is all of the above correct?"),
    ("Y", "Your transaction is now complete."),
]
LEAVE = ("", "Returning you to the board")


def personal_check_up_to_edit_menu(check_number="1001", wrong_state_first=False):
    """The answers that fill in a personal check up to the edit menu; with wrong_state_first a
    wrong state code is refused before the right one is typed."""
    state = [("Springfield", "two-letter state code")]
    if wrong_state_first:
        state += [("xx", "Invalid State Code!"), ("", "two-letter state code")]
    return [
        ("Y", "Is this a [P]ersonal or a [B]usiness check?"),
        ("P", "account name 1"),
        ("", "second account name"),
        ("", "street address"),
        ("123 Main Street", "Enter the city"),
    ] + state + [
        ("ca", "five-digit ZIP code"),
        ("90210", "daytime telephone number"),
        ("3105551234", "check number from the top right"),
        (check_number, "nine-digit bank routing number"),
        ("011000015", "Enter your account number"),
        ("123456789012", "amount of the check"),
        ("25", "Item to change (1-8)"),
    ]


def prefilled_check_up_to_edit_menu(check_number="1001"):
    """The answers of a check whose writer the order entry door handed over: ENTER takes each
    prefilled answer, the bank's numbers are typed, the amount is the order's."""
    return [
        ("Y", "Is this a [P]ersonal or a [B]usiness check?"),
        ("P", "account name 1"),
        ("", "second account name"),
        ("", "street address"),
        ("", "Enter the city"),
        ("", "two-letter state code"),
        ("", "five-digit ZIP code"),
        ("", "daytime telephone number"),
        ("", "check number from the top right"),
        (check_number, "nine-digit bank routing number"),
        ("011000015", "Enter your account number"),
        ("123456789012", "The amount is fixed."),
        ("", "Item to change (1-8)"),
    ]


# The personal check most tests fill in, a wrong state code among its answers: up to the edit
# menu, then to the farewell.
PERSONAL_CHECK_UP_TO_EDIT_MENU = personal_check_up_to_edit_menu(wrong_state_first=True)
PERSONAL_CHECK_ANSWERS = PERSONAL_CHECK_UP_TO_EDIT_MENU + IDENTIFY_AND_CONFIRM + [LEAVE]


def day_table(installation):
    """The one table of the day in the installation."""
    tables = list(installation.glob("*.DBF"))
    assert len(tables) == 1, tables
    return tables[0]


def stored_records(installation, encoding=None):
    """The records of the day's table, every text decoded strictly."""
    return list(dbfread.DBF(str(day_table(installation)), encoding=encoding,
                            char_decode_errors="strict"))


def assert_personal_check(record):
    """The record holds the personal check of PERSONAL_CHECK_ANSWERS, the first of its day."""
    assert record["TRANS_ID"] == 1
    assert record["TYPE_ACCT"] == "C"
    assert record["ADDRESS"] == "123 Main Street"
    assert (record["CITY"], record["STATE"], record["ZIPCODE"]) == ("Springfield", "CA", "90210")
    assert record["PHONE"] == 3105551234
    assert record["CK_NUMBER"] == "1001"
    assert record["CK_AMNT"] == 25.0
    assert record["CK_ABA"] == "011000015"
    assert record["CK_ACCT"] == "123456789012"
    assert record["CK_SSNUM"] == "123456789"
