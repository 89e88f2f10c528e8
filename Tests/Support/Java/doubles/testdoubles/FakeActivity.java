package testdoubles;

import com.gamecore.player.GamePlayer;

/** Stands in for the app's activity. */
public final class FakeActivity {
    @Override
    public String toString() { return "FakeActivity"; }

    /** Makes a new one the player's current activity. */
    public static void install() { GamePlayer.currentActivity = new FakeActivity(); }
}
